// A minimal PNG writer: 8-bit RGBA, no filtering, zlib "stored" blocks. The files are larger
// than a compressing encoder's but need no library, which suits a build-time tool.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace icon_tool {

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba);

}  // namespace icon_tool
