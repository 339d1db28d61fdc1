// The default window icon's pixels: the 256x256 image of icons/icon.ico as red, green, blue,
// alpha, rows from top to bottom. Generated at build time (tools/icon-pixels); lives in
// read-only data for the life of the process and is meant to be borrowed, never copied.
#pragma once

#include <array>
#include <cstdint>

namespace context {

inline constexpr std::uint32_t kWindowIconWidth = 256;
inline constexpr std::uint32_t kWindowIconHeight = 256;

extern const std::array<std::uint8_t, 262144> kWindowIconRgba;

}  // namespace context
