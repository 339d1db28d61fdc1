// Base64 in the two alphabets of RFC 4648: standard (section 4, with padding) and URL-safe
// (section 5, without padding).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace encoding {

enum class Base64Error { bad_character, bad_length, bad_padding };
std::string to_string(Base64Error);

// Standard alphabet, padded to a multiple of four characters.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Standard alphabet. The input's length must be a multiple of four and any padding must be
// canonical; no white space is skipped.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text);

// URL-safe alphabet ("-" and "_"), no "=" padding.
std::string base64url_encode_unpadded(std::span<const std::uint8_t> bytes);

}  // namespace encoding
