#include "src/context/window_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::vector<std::uint8_t> read_icon_file() {
  std::ifstream in(VELARIND_SOURCE_DIR "/icons/icon.ico", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WindowIcon, IsTheIconFilesFirstImageReordered) {
  const auto file = read_icon_file();
  ASSERT_GT(file.size(), 6u + 6 * 16);
  ASSERT_EQ(file[4], 6);  // six images
  // The first directory entry is the 256 image (stored as width/height 0) at 32 bits.
  ASSERT_EQ(file[6], 0);
  ASSERT_EQ(file[7], 0);
  const std::size_t offset = le32(file, 6 + 12);
  ASSERT_EQ(le32(file, offset), 40u);       // BITMAPINFOHEADER
  ASSERT_EQ(le32(file, offset + 4), 256u);  // width
  ASSERT_EQ(le32(file, offset + 8), 512u);  // colour rows + AND mask
  const std::size_t pixels = offset + 40;
  ASSERT_GE(file.size(), pixels + 256 * 256 * 4);

  const auto rgba = context::window_icon_rgba();
  ASSERT_EQ(rgba.size(), 262144u);
  std::size_t mismatches = 0;
  for (std::size_t y = 0; y < 256; ++y) {
    for (std::size_t x = 0; x < 256; ++x) {
      const std::size_t src = pixels + ((255 - y) * 256 + x) * 4;  // bottom-up BGRA
      const std::size_t dst = (y * 256 + x) * 4;                  // top-down RGBA
      mismatches += rgba[dst] != file[src + 2] || rgba[dst + 1] != file[src + 1] ||
                    rgba[dst + 2] != file[src] || rgba[dst + 3] != file[src + 3];
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(WindowIcon, DarkRoundedSquareWithTransparentCornersAndMargin) {
  const auto rgba = context::window_icon_rgba();
  auto pixel = [&](std::size_t x, std::size_t y) { return rgba.subspan((y * 256 + x) * 4).first<4>(); };
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(255, 255)[3], 0);
  // Inside the square, where the glyph is not: the dark colour, opaque.
  const auto dark = pixel(128, 40);
  EXPECT_EQ(dark[0], 29);
  EXPECT_EQ(dark[1], 31);
  EXPECT_EQ(dark[2], 34);
  EXPECT_EQ(dark[3], 255);
  // Near the corner of the square's bounds the curve leaves it transparent.
  EXPECT_EQ(pixel(20, 20)[3], 0);

  std::size_t transparent = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) transparent += rgba[i] == 0;
  EXPECT_EQ(transparent, 18908u);
  // Some pixel is the white glyph.
  bool white = false;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    white |= rgba[i] == 255 && rgba[i + 1] == 255 && rgba[i + 2] == 255 && rgba[i + 3] == 255;
  }
  EXPECT_TRUE(white);
}

}  // namespace
