/*
 * Exposes the generated icon pixels as a fixed-size span, checked at compile time to hold 256 ×
 * 256 × 4 bytes.
 */
#include "src/context/window_icon.h"

#include "src/context/window_icon_pixels.h"

namespace context {

static_assert(kWindowIconRgba.size() == std::size_t{kWindowIconWidth} * kWindowIconHeight * 4);

std::span<const std::uint8_t, 262144> window_icon_rgba() noexcept { return kWindowIconRgba; }

}  // namespace context
