#include "base/url/percent.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace url {
namespace {

// Bit `s` of kSets[byte] is set when the byte belongs to EncodeSet `s`.
constexpr std::array<std::uint8_t, 256> make_sets() {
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
    if (bytes[i] == '%' && i + 2 < bytes.size() && is_ascii_hex_digit(bytes[i + 1]) &&
        is_ascii_hex_digit(bytes[i + 2])) {
      out += static_cast<char>(hex_digit_value(bytes[i + 1]) * 16 + hex_digit_value(bytes[i + 2]));
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 with `bad` set to the length of the
// maximal subpart that has to be replaced by one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xbf;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    need = 1;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    need = 2;
    if (b0 == 0xe0) lo = 0xa0;
    if (b0 == 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    need = 3;
    if (b0 == 0xf0) lo = 0x90;
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xbf;
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace url
