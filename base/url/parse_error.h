// Why a text is not a URL. The parser reports the first fault that makes parsing fail; faults
// that the URL Standard only notes (validation errors that do not fail) are not reported.
#pragma once

#include <string>
#include <string_view>

namespace url {

enum class ParseError {
  relative_url_without_base,        // no scheme and no base to resolve against
  relative_url_with_opaque_base,    // no scheme, and the base has an opaque path ("mailto:x")
  empty_host,                       // a special URL, or one with credentials, without a host
  invalid_domain,                   // the domain fails IDNA (UTS #46) to-ASCII
  invalid_domain_character,         // a forbidden code point in a domain or opaque host
  invalid_ipv4_address,             // looks like an IPv4 address but is not a valid one
  invalid_ipv6_address,             // malformed text between "[" and "]", or no closing "]"
  invalid_port,                     // a port that is not digits only
  port_out_of_range,                // a port above 65535
};

// Human description, for example "relative URL without a base".
[[nodiscard]] std::string to_string(const ParseError& error);

// Debug form: the error's name in CamelCase, for example "RelativeUrlWithoutBase".
[[nodiscard]] std::string_view debug_string(const ParseError& error);

}  // namespace url
