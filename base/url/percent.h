// Percent-encoding with the encode sets of the URL Standard, percent-decoding, and lossy UTF-8
// decoding. Everything works on UTF-8 bytes: a code point is percent-encoded byte by byte, which
// is what "UTF-8 percent-encode" means for a valid UTF-8 input.
#pragma once

#include <string>
#include <string_view>

#include "base/encoding/utf8.h"

namespace url {

// The encode sets of the URL Standard, each written as the set it extends plus what it adds.
enum class EncodeSet : unsigned char {
  c0_control,     // C0 controls and every byte above "~"
  fragment,       // c0_control + space " < > `
  query,          // c0_control + space " # < >
  special_query,  // query + '
  path,           // query + ? ^ ` { }
  userinfo,       // path + / : ; = @ [ \ ] |
  component,      // userinfo + $ % & + ,
  form,           // component + ! ' ( ) ~   (application/x-www-form-urlencoded)
};

// True when `byte` has to be percent-encoded in `set`.
[[nodiscard]] bool in_encode_set(unsigned char byte, EncodeSet set) noexcept;

// Appends `byte`, percent-encoded ("%" and two upper-case hex digits) when it is in `set`.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);

// Appends every byte of `bytes` as append_percent_encoded does.
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// Replaces every "%" followed by two hex digits with the byte they name; any other "%" stays.
[[nodiscard]] std::string percent_decode(std::string_view bytes);

using encoding::is_valid_utf8;
using encoding::utf8_lossy;

[[nodiscard]] constexpr bool is_ascii_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hex digit; only meaningful when is_ascii_hex_digit(c).
[[nodiscard]] constexpr int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
[[nodiscard]] constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool is_ascii_alpha(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace url
