/*
 * Builds, at compile time, a 256-entry table with one bit per encode set for each byte, and uses
 * it to test bytes and percent-encode them as "%XX". A string is encoded byte by byte through the
 * single-byte overload. percent_decode turns valid "%XX" triplets back into bytes.
 */
#include "base/url/percent.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace url {
namespace {

// Bit `s` of kSets[byte] is set when the byte belongs to EncodeSet `s`.
constexpr std::array<std::uint8_t, 256> make_sets() {
  // Zero-initialised, so a printable byte that no add call names, such as 'a', is in no set and is
  // copied as is.
  std::array<std::uint8_t, 256> sets{};
  auto bit = [](EncodeSet s) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(s)); };
  auto add = [&](std::string_view chars, std::initializer_list<EncodeSet> in) {
    for (char c : chars) {
      for (EncodeSet s : in) sets[static_cast<unsigned char>(c)] |= bit(s);
    }
  };
  using enum EncodeSet;
  for (int b = 0; b < 0x100; ++b) {
    if (b < 0x20 || b > 0x7e) sets[b] = 0xff;  // C0 controls and non-ASCII: in every set
  }
  // Each call names every set that holds these characters, because add sets only the bits it is
  // given. A single quote, for example, gets just the special_query and form bits.
  add(" \"<>", {fragment, query, special_query, path, userinfo, component, form});
  add("`", {fragment, path, userinfo, component, form});
  add("#", {query, special_query, path, userinfo, component, form});
  add("'", {special_query, form});
  add("?^{}", {path, userinfo, component, form});
  add("/:;=@[\\]|", {userinfo, component, form});
  add("$%&+,", {component, form});
  add("!()~", {form});
  return sets;
}

constexpr std::array<std::uint8_t, 256> kSets = make_sets();
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) noexcept {
  return (kSets[byte] >> static_cast<unsigned>(set)) & 1u;
}

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (in_encode_set(byte, set)) {
    // The high nibble picks the first digit and the low nibble the second: byte 0xE9 gives 14 and
    // 9, written "%E9".
    const char encoded[3] = {'%', kHex[byte >> 4], kHex[byte & 0xf]};
    out.append(encoded, 3);
  } else {
    out += static_cast<char>(byte);
  }
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char c : bytes) append_percent_encoded(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Lower-case hex digits are accepted too: "%2f" decodes to '/'. "%zz", or a "%" too near the
    // end, is copied unchanged.
    if (bytes[i] == '%' && i + 2 < bytes.size() && is_ascii_hex_digit(bytes[i + 1]) &&
        is_ascii_hex_digit(bytes[i + 2])) {
      out += static_cast<char>(hex_digit_value(bytes[i + 1]) * 16 + hex_digit_value(bytes[i + 2]));
      // Moves past the two hex digits; the loop's own increment then moves past the "%".
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

}  // namespace url
