/*
 * Encodes and decodes application/x-www-form-urlencoded data. Serializing writes each pair as
 * name=value joined by '&' through append_form_urlencoded. Parsing splits at '&' and at each
 * piece's first '=' and decodes both halves with decode_component.
 */
#include "base/url/form.h"

#include <algorithm>

#include "base/url/percent.h"

namespace url {
namespace {

std::string decode_component(std::string_view bytes) {
  std::string plus_free(bytes);
  // '+' becomes a space before percent decoding, so an encoded "%2B" still decodes to a literal
  // '+'.
  std::replace(plus_free.begin(), plus_free.end(), '+', ' ');
  return utf8_lossy(percent_decode(plus_free));
}

}  // namespace

void append_form_urlencoded(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    if (c == ' ') {
      out += '+';
    } else {
      append_percent_encoded(out, static_cast<unsigned char>(c), EncodeSet::form);
    }
  }
}

std::string form_urlencoded_serialize(std::span<const FormPair> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // The '&' goes before every pair except the first. Even an empty first pair writes "=", so
    // later pairs are still separated.
    if (!out.empty()) out += '&';
    append_form_urlencoded(out, name);
    out += '=';
    append_form_urlencoded(out, value);
  }
  return out;
}

std::vector<FormPair> form_urlencoded_parse(std::string_view bytes) {
  std::vector<FormPair> pairs;
  while (!bytes.empty()) {
    const std::size_t amp = bytes.find('&');
    const std::string_view piece = bytes.substr(0, amp);
    // When no '&' remains, the final piece takes the rest of the input and the loop ends.
    bytes = amp == std::string_view::npos ? std::string_view{} : bytes.substr(amp + 1);
    // Empty pieces such as the middle of "a&&b" or a trailing "&" produce no pair.
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    pairs.emplace_back(decode_component(name), decode_component(value));
  }
  return pairs;
}

}  // namespace url
