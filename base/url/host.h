// The host parser of the URL Standard: domains (through IDNA to-ASCII), IPv4 in every numeric
// form, IPv6 with "::" compression, and opaque hosts of non-special URLs.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/url/parse_error.h"

namespace url {

enum class HostKind {
  none,    // the URL has no host ("mailto:x", "/path" of a non-special URL)
  empty,   // the empty host ("file:///x")
  domain,  // an ASCII domain, lower-cased and in its punycode form
  ipv4,
  ipv6,
  opaque,  // the percent-encoded host of a non-special URL ("foo://Host/")
};

struct Host {
  HostKind kind = HostKind::none;
  std::string text;  // serialized: dotted IPv4, bracketed IPv6, the domain or opaque text

  friend bool operator==(const Host&, const Host&) = default;
};

// Parses the host text between the authority's "@" and its port or path. `special` tells whether
// the URL's scheme is special; non-special URLs get opaque hosts instead of domains.
[[nodiscard]] std::expected<Host, ParseError> parse_host(std::string_view input, bool special);

// The Standard's "domain to ASCII" with its non-strict options. Exposed for tests.
[[nodiscard]] std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain);

// IPv6 address text without brackets to its eight pieces, and back (compressed, lower-case).
[[nodiscard]] std::expected<std::array<std::uint16_t, 8>, ParseError> parse_ipv6(std::string_view input);
[[nodiscard]] std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace url
