// Reads the 32-bit images of an ICO file (BITMAPINFOHEADER images; PNG-compressed entries are
// not used by our icon and are refused).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace icon_tool {

struct Image {
  std::uint32_t size = 0;            // width and height (the icon's images are square)
  std::vector<std::uint8_t> rgba;    // size * size pixels, red, green, blue, alpha, top row first
};

// Every image in file order, or a text saying what is wrong with the file.
[[nodiscard]] std::expected<std::vector<Image>, std::string> read_ico(std::span<const std::uint8_t> file);

}  // namespace icon_tool
