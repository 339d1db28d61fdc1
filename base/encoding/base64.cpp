/*
 * Encodes bytes as base64 in either alphabet and decodes the standard alphabet back. The decoder
 * is strict: it refuses wrong lengths, stray padding and non-canonical trailing bits. Both public
 * encoders share one routine that packs three bytes into a 24-bit group and emits four 6-bit
 * indices. The decoder reads characters through a 256-entry reverse table built at compile time
 * from the standard alphabet.
 */
#include "base/encoding/base64.h"

#include <array>

namespace encoding {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Room for the padded length: 5 bytes give (5 + 2) / 3 * 4 = 8 characters, and unpadded output
  // is never longer.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Only whole three-byte groups are handled here; the one or two bytes left over are handled
  // below.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One leftover byte fills only the top 8 bits, so two characters carry it, the second holding
    // its low 2 bits followed by four zero bits; byte 0xFF gives indices 63 and 48.
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    // Two leftover bytes need three characters (16 bits in 18), the last ending in two zero bits.
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

constexpr std::array<std::int8_t, 256> standard_values() {
  std::array<std::int8_t, 256> values{};
  // Every byte outside the alphabet, '=' included, maps to -1, which base64_decode reads as
  // bad_character.
  for (auto& v : values) v = -1;
  for (std::size_t i = 0; i < kStandard.size(); ++i) {
    values[static_cast<unsigned char>(kStandard[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}

}  // namespace

std::string to_string(Base64Error error) {
  switch (error) {
    case Base64Error::bad_character: return "invalid base64 character";
    case Base64Error::bad_length: return "base64 text length is not a multiple of four";
    case Base64Error::bad_padding: return "invalid base64 padding";
  }
  // Reached only for a value outside the named enumerators.
  return "invalid base64";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kStandard, true); }

std::string base64url_encode_unpadded(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kUrlSafe, false);
}

std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text) {
  // Built once at compile time from the standard alphabet only, so '-' and '_' decode as bad
  // characters.
  static constexpr auto kValues = standard_values();
  if (text.size() % 4 != 0) return std::unexpected(Base64Error::bad_length);
  std::size_t padding = 0;
  // Padding is counted from the last two characters only; an '=' anywhere else is caught per
  // character below.
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        // An '=' is allowed only in the final group and only in its last `padding` places, so
        // "A=B=" (padding 1) fails at j = 1.
        if (!last || j < 4 - padding) return std::unexpected(Base64Error::bad_padding);
        // The padding place still shifts in six zero bits so that the group stays 24 bits wide.
        n <<= 6;
        continue;
      }
      const std::int8_t v = kValues[static_cast<unsigned char>(c)];
      if (v < 0) return std::unexpected(Base64Error::bad_character);
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    // One '=' leaves two bytes from the last group, two '=' leave one.
    const std::size_t produced = last ? 3 - padding : 3;
    // Non-canonical encodings (bits set below the last whole byte) are refused.
    if (last && padding == 1 && (n & 0xFF) != 0) return std::unexpected(Base64Error::bad_padding);
    // With two '=', the low 16 bits must be zero: "QQ==" gives n = 0x410000 and the byte 0x41,
    // while "QR==" gives 0x411000 and is refused.
    if (last && padding == 2 && (n & 0xFFFF) != 0) return std::unexpected(Base64Error::bad_padding);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (produced > 1) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (produced > 2) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

}  // namespace encoding
