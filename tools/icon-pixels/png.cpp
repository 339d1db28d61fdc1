/*
 * Builds a PNG file in memory from 8-bit RGBA pixels without compressing them. encode_png puts
 * filter byte 0 before each row and wraps the rows in zlib stored blocks ending with an Adler-32
 * checksum. It then writes the signature and the IHDR, IDAT and IEND chunks through put_chunk,
 * which appends length, type, data and a CRC-32.
 */
#include "png.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace icon_tool {
namespace {

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
  // Built once, on first call: each entry is the byte's remainder under the reflected CRC-32
  // polynomial that PNG uses.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Inverting before and after lets a nonzero crc argument continue an earlier checksum.
  crc = ~crc;
  for (auto b : bytes) crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
  std::uint32_t a = 1, b = 0;
  for (auto byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers type and data but not the length, so start marks where the type begins.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32(std::span(out).subspan(start)));
}

}  // namespace

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba) {
  // Raw scanlines, each preceded by filter type 0.
  std::vector<std::uint8_t> raw;
  // rgba must hold at least width*4*height bytes, since row y is read at y*stride.
  const std::size_t stride = std::size_t{width} * 4;
  for (std::size_t y = 0; y < height; ++y) {
    raw.push_back(0);
    auto row = rgba.subspan(y * stride, stride);
    raw.insert(raw.end(), row.begin(), row.end());
  }

  // zlib header for deflate with a 32 KiB window; 0x7801 is a multiple of 31, as its check
  // demands.
  std::vector<std::uint8_t> zlib = {0x78, 0x01};
  constexpr std::size_t kMaxStored = 65535;
  std::size_t at = 0;
  // A do-while, so an image of height 0 still gets one final stored block of length 0.
  do {
    // Stored blocks hold at most 65535 bytes: 128x128 pixels give 128*513=65664 raw bytes, split
    // into 65535 and 129.
    const std::size_t n = std::min(kMaxStored, raw.size() - at);
    const bool last = at + n == raw.size();
    // Bit 0 marks the final block and type bits 00 mean stored; the length and its complement
    // follow, low byte first.
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(static_cast<std::uint8_t>(n));
    zlib.push_back(static_cast<std::uint8_t>(n >> 8));
    zlib.push_back(static_cast<std::uint8_t>(~n));
    zlib.push_back(static_cast<std::uint8_t>(~n >> 8));
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // The Adler-32 of the uncompressed rows, big-endian, closes the zlib stream.
  put_u32(zlib, adler32(raw));

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", zlib);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace icon_tool
