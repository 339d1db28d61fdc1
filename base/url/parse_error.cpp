/*
 * Turns a url::ParseError into a sentence for people (to_string) or a CamelCase name for debugging
 * (debug_string). Both switches name the same enumerators, so a new enumerator must be added to
 * both.
 */
#include "base/url/parse_error.h"

namespace url {

std::string to_string(const ParseError& error) {
  switch (error) {
    case ParseError::relative_url_without_base: return "relative URL without a base";
    case ParseError::relative_url_with_opaque_base: return "relative URL with a base that has an opaque path";
    case ParseError::empty_host: return "empty host";
    case ParseError::invalid_domain: return "invalid international domain name";
    case ParseError::invalid_domain_character: return "invalid domain character";
    case ParseError::invalid_ipv4_address: return "invalid IPv4 address";
    case ParseError::invalid_ipv6_address: return "invalid IPv6 address";
    case ParseError::invalid_port: return "invalid port number";
    case ParseError::port_out_of_range: return "port number out of range";
  }
  // Reached only when the value is none of the declared enumerators.
  return "unknown URL parse error";
}

std::string_view debug_string(const ParseError& error) {
  switch (error) {
    case ParseError::relative_url_without_base: return "RelativeUrlWithoutBase";
    case ParseError::relative_url_with_opaque_base: return "RelativeUrlWithOpaqueBase";
    case ParseError::empty_host: return "EmptyHost";
    case ParseError::invalid_domain: return "InvalidDomain";
    case ParseError::invalid_domain_character: return "InvalidDomainCharacter";
    case ParseError::invalid_ipv4_address: return "InvalidIpv4Address";
    case ParseError::invalid_ipv6_address: return "InvalidIpv6Address";
    case ParseError::invalid_port: return "InvalidPort";
    case ParseError::port_out_of_range: return "PortOutOfRange";
  }
  // Like the fallback of to_string, this is returned only for values outside the declared
  // enumerators.
  return "UnknownParseError";
}

}  // namespace url
