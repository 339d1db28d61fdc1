// Borrowed view of the default window icon's RGBA pixels (see window_icon_pixels.h).
#pragma once

#include <cstdint>
#include <span>

namespace context {

// 256 x 256 pixels, 4 bytes each (red, green, blue, alpha), top row first. Valid for the whole
// process; callable from any thread.
std::span<const std::uint8_t, 262144> window_icon_rgba() noexcept;

}  // namespace context
