// application/x-www-form-urlencoded, as the URL Standard defines it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace url {

using FormPair = std::pair<std::string, std::string>;

// Serializes the pairs as name=value joined by "&". ASCII letters, digits, "*", "-", "." and "_"
// stay, a space becomes "+", every other byte becomes "%" and two upper-case hex digits.
[[nodiscard]] std::string form_urlencoded_serialize(std::span<const FormPair> pairs);

// Appends one name or value in the serializer's encoding.
void append_form_urlencoded(std::string& out, std::string_view bytes);

// Parses bytes into pairs: split at "&", empty pieces skipped, each piece split at its first "="
// (no "=" means an empty value), "+" read as a space, percent escapes decoded, and invalid UTF-8
// replaced with U+FFFD.
[[nodiscard]] std::vector<FormPair> form_urlencoded_parse(std::string_view bytes);

}  // namespace url
