/*
 * Parses an ICO file held in memory into top-down RGBA images. The six-byte directory header is
 * checked first. Each 16-byte entry then gives a square size and the location of a bitmap, which
 * must start with a 40-byte info header describing an uncompressed 32-bit image of that size
 * followed by its AND mask. Rows are flipped and channels reordered as they are copied. The first
 * bad entry ends the whole read with a message naming its index.
 */
#include "ico.h"

#include <cstddef>
#include <string>

namespace icon_tool {
namespace {

// Little-endian; span indexing is unchecked, so every caller first proves that `at + 1`, or `at +
// 3` for u32, lies within `b`.
std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return u16(b, at) | (u16(b, at + 2) << 16);
}

constexpr std::size_t kDirSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;

}  // namespace

std::expected<std::vector<Image>, std::string> read_ico(std::span<const std::uint8_t> file) {
  if (file.size() < kDirSize || u16(file, 0) != 0 || u16(file, 2) != 1) {
    return std::unexpected("not an ICO file");
  }
  // The count is at most 65535, so count * 16 cannot overflow the size check below.
  const std::size_t count = u16(file, 4);
  if (file.size() < kDirSize + count * kEntrySize) return std::unexpected("truncated directory");

  std::vector<Image> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kDirSize + i * kEntrySize;
    // A size byte of 0 stands for 256, the only size that does not fit in one byte.
    const std::uint32_t width = file[entry] == 0 ? 256 : file[entry];
    const std::uint32_t height = file[entry + 1] == 0 ? 256 : file[entry + 1];
    const std::size_t length = u32(file, entry + 8);
    const std::size_t offset = u32(file, entry + 12);
    if (width != height) return std::unexpected("image " + std::to_string(i) + " is not square");
    // Compares length with the room left after offset, so the test never forms offset + length.
    if (offset > file.size() || length > file.size() - offset) {
      return std::unexpected("image " + std::to_string(i) + " lies outside the file");
    }
    const auto data = file.subspan(offset, length);
    if (data.size() < kInfoHeaderSize || u32(data, 0) != kInfoHeaderSize) {
      return std::unexpected("image " + std::to_string(i) + " has no BITMAPINFOHEADER");
    }
    // Width and height are known to be equal at this point, so one value serves for both.
    const std::uint32_t size = width;
    // The header's height covers the colour rows and the AND mask together.
    if (u32(data, 4) != size || u32(data, 8) != 2 * size || u16(data, 14) != 32 || u32(data, 16) != 0) {
      // Besides the doubled height, the header must report 32 bits per pixel and compression 0.
      return std::unexpected("image " + std::to_string(i) + " is not an uncompressed 32-bit square bitmap");
    }
    const std::size_t stride = std::size_t{size} * 4;
    // AND-mask rows hold one bit per pixel padded to 4-byte words: 256 pixels need 32 bytes per
    // row, and 16 pixels still need 4.
    const std::size_t mask_stride = (std::size_t{size} + 31) / 32 * 4;
    // For a 256 image: 40 + 1024 * 256 + 32 * 256 = 270376 bytes at least. The mask is required
    // though never read.
    if (data.size() < kInfoHeaderSize + stride * size + mask_stride * size) {
      return std::unexpected("image " + std::to_string(i) + " is truncated");
    }
    Image image{size, std::vector<std::uint8_t>(stride * size)};
    for (std::size_t row = 0; row < size; ++row) {
      // Stored bottom row first, as blue, green, red, alpha.
      const auto src = data.subspan(kInfoHeaderSize + (size - 1 - row) * stride, stride);
      auto* dst = image.rgba.data() + row * stride;
      for (std::size_t x = 0; x < stride; x += 4) {
        // Swaps blue and red; green and alpha keep their places.
        dst[x] = src[x + 2];
        dst[x + 1] = src[x + 1];
        dst[x + 2] = src[x];
        dst[x + 3] = src[x + 3];
      }
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace icon_tool
