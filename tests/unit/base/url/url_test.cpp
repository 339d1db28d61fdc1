/*
 * Tests url::Url. Each parse error is checked together with its readable text and debug name. The
 * part accessors are checked across domain, IPv6, IPv4, file, opaque-path and opaque-host URLs.
 * Edits made with set_pathname and append_query_pairs must give the expected href, and
 * set_pathname results must also reparse to themselves. Copies must be independent values, and
 * equality must follow normalization.
 */
#include "base/url/url.h"

#include <gtest/gtest.h>

namespace {

// Parses a URL the caller expects to be valid. On failure it records a test failure and returns a
// default Url.
url::Url parse_ok(std::string_view text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : url::Url{};
}

TEST(UrlErrors, EachFailureNamesItsCause) {
  struct Case {
    std::string_view input;
    url::ParseError error;
    std::string_view text;
    std::string_view debug;
  };
  // An input without a scheme is a relative URL and fails with no base. A host with a space is
  // invalid_domain_character, while the two non-ASCII hosts are invalid_domain. "0x100000000"
  // needs more than 32 bits, so it is not an IPv4 address. A port with a non-digit is
  // invalid_port, while 65536, one past the largest port, is port_out_of_range.
  const Case cases[] = {
      {"", url::ParseError::relative_url_without_base, "relative URL without a base", "RelativeUrlWithoutBase"},
      {"///", url::ParseError::relative_url_without_base, "relative URL without a base", "RelativeUrlWithoutBase"},
      {"example.com", url::ParseError::relative_url_without_base, "relative URL without a base",
       "RelativeUrlWithoutBase"},
      {"https://", url::ParseError::empty_host, "empty host", "EmptyHost"},
      {"https://user@/x", url::ParseError::empty_host, "empty host", "EmptyHost"},
      {"https://exa mple.com/", url::ParseError::invalid_domain_character, "invalid domain character",
       "InvalidDomainCharacter"},
      {"https://\xC2\xAD/", url::ParseError::invalid_domain, "invalid international domain name", "InvalidDomain"},
      {"https://a\xE2\x80\x8D" "b/", url::ParseError::invalid_domain, "invalid international domain name",
       "InvalidDomain"},
      {"https://1.2.3.256/", url::ParseError::invalid_ipv4_address, "invalid IPv4 address", "InvalidIpv4Address"},
      {"https://0x100000000/", url::ParseError::invalid_ipv4_address, "invalid IPv4 address", "InvalidIpv4Address"},
      {"https://[::1/", url::ParseError::invalid_ipv6_address, "invalid IPv6 address", "InvalidIpv6Address"},
      {"https://[1:2:3]/", url::ParseError::invalid_ipv6_address, "invalid IPv6 address", "InvalidIpv6Address"},
      {"https://h:8a/", url::ParseError::invalid_port, "invalid port number", "InvalidPort"},
      {"https://h:65536/", url::ParseError::port_out_of_range, "port number out of range", "PortOutOfRange"},
  };
  for (const auto& c : cases) {
    auto parsed = url::Url::parse(c.input);
    ASSERT_FALSE(parsed.has_value()) << c.input;
    EXPECT_EQ(parsed.error(), c.error) << c.input;
    EXPECT_EQ(url::to_string(parsed.error()), c.text) << c.input;
    EXPECT_EQ(url::debug_string(parsed.error()), c.debug) << c.input;
  }

  const url::Url opaque = parse_ok("mailto:someone@example.com");
  // A relative reference against a base with an opaque path gets its own error, distinct from
  // having no base.
  auto relative = url::Url::parse("x", &opaque);
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), url::ParseError::relative_url_with_opaque_base);
  EXPECT_EQ(url::debug_string(relative.error()), "RelativeUrlWithOpaqueBase");
}

TEST(UrlParts, HostKindPortAndOrigin) {
  // Leading spaces and the trailing newline are stripped, and scheme and host are lowercased. Port
  // 443 is the default for https, so port_number is empty while port_or_default still gives 443,
  // and the origin leaves it out.
  const url::Url domain = parse_ok("  HTTPS://User:Pw@EXAMPLE.com:443/a?q#f\n");
  EXPECT_EQ(domain.scheme(), "https");
  EXPECT_EQ(domain.host_kind(), url::HostKind::domain);
  EXPECT_EQ(domain.bare_hostname(), "example.com");
  EXPECT_EQ(domain.port_number(), std::nullopt);
  EXPECT_EQ(domain.port_or_default(), 443);
  EXPECT_EQ(domain.origin(), "https://example.com");
  EXPECT_EQ(domain.query(), "q");
  EXPECT_EQ(domain.fragment(), "f");

  // "0:0::1" serializes compressed as "::1". hostname keeps the brackets, bare_hostname drops
  // them, and the non-default port 8080 appears in the origin.
  const url::Url v6 = parse_ok("http://[0:0::1]:8080/");
  EXPECT_EQ(v6.host_kind(), url::HostKind::ipv6);
  EXPECT_EQ(v6.hostname(), "[::1]");
  EXPECT_EQ(v6.bare_hostname(), "::1");
  EXPECT_EQ(v6.port_or_default(), 8080);
  EXPECT_EQ(v6.origin(), "http://[::1]:8080");

  // The hex part 0x7f gives 127, and the last part "1" fills the remaining three bytes, giving
  // 127.0.0.1.
  const url::Url v4 = parse_ok("http://0x7f.1/");
  EXPECT_EQ(v4.host_kind(), url::HostKind::ipv4);
  EXPECT_EQ(v4.hostname(), "127.0.0.1");

  // A file URL has an empty host rather than none, no default port, and the opaque origin "null".
  const url::Url file = parse_ok("file:///etc/hosts");
  EXPECT_EQ(file.host_kind(), url::HostKind::empty);
  EXPECT_EQ(file.port_or_default(), std::nullopt);
  EXPECT_EQ(file.origin(), "null");

  // A mailto URL has no host at all and an opaque path. query is nullopt here, which tells an
  // absent query apart from the empty one below.
  const url::Url mail = parse_ok("MailTo:a@b");
  EXPECT_EQ(mail.scheme(), "mailto");
  EXPECT_EQ(mail.host_kind(), url::HostKind::none);
  EXPECT_TRUE(mail.has_opaque_path());
  EXPECT_EQ(mail.query(), std::nullopt);

  // An unknown scheme makes the host opaque, and it keeps its case.
  const url::Url opaque_host = parse_ok("foo://Host/");
  EXPECT_EQ(opaque_host.host_kind(), url::HostKind::opaque);
  EXPECT_EQ(opaque_host.hostname(), "Host");

  // A bare '?' gives an empty query, and search is empty as well rather than "?".
  const url::Url empty_query = parse_ok("https://h/?");
  EXPECT_EQ(empty_query.query(), "");
  EXPECT_EQ(empty_query.search(), "");
}

TEST(UrlSetPathname, ReplacesThePathAndKeepsTheRest) {
  struct Case {
    std::string_view url;
    std::string_view pathname;
    std::string_view href;
  };
  const Case cases[] = {
      {"https://example.net/home/x?lang=fr#nav", "/api/auth/desktop/start",
       "https://example.net/api/auth/desktop/start?lang=fr#nav"},
      {"https://example.net/a", "no/leading/slash", "https://example.net/no/leading/slash"},
      {"https://example.net/a", "", "https://example.net/"},
      {"https://example.net/a", "/x/./y/../z", "https://example.net/x/z"},
      {"https://example.net/a", "\\x\\y", "https://example.net/x/y"},
      {"https://example.net/a", "/a b?c#d\t", "https://example.net/a%20b%3Fc%23d"},
      {"https://example.net/a", "/\xC3\xA9", "https://example.net/%C3%A9"},
      {"sc://host/a", "", "sc://host"},
      {"sc:/a", "", "sc:/"},
      {"sc:/a", "//x", "sc:/.//x"},
      {"file:///C:/dir/f", "/..", "file:///"},
      {"file:///C:/dir/f", "c|/x", "file:///c:/x"},
      {"mailto:me@example.com", "/other", "mailto:me@example.com"},
  };
  for (const auto& c : cases) {
    url::Url u = parse_ok(c.url);
    u.set_pathname(c.pathname);
    EXPECT_EQ(u.href(), c.href) << c.url << " with " << c.pathname;
    // Each edited href must parse again to the same href.
    auto again = url::Url::parse(u.href());
    ASSERT_TRUE(again.has_value()) << u.href();
    EXPECT_EQ(again->href(), u.href());
  }
}

TEST(UrlAppendQueryPairs, AppendsAfterTheExistingQuery) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view url;
    Pairs pairs;
    std::string_view href;
  };
  // Appended pairs are form-encoded, so spaces become '+' and '&', '=', '~', '+' and '/' are
  // escaped. A bare "?" takes no leading '&'. An empty list changes nothing, not even adding a
  // '?'.
  const Case cases[] = {
      {"https://h/p", {{"a", "b c"}}, "https://h/p?a=b+c"},
      {"https://h/p#frag", {{"a", "1"}, {"b", "2"}}, "https://h/p?a=1&b=2#frag"},
      // What was there stays byte for byte, even where the serializer would write it otherwise.
      {"https://h/p?x=%7e+y&z#frag", {{"a", "1"}}, "https://h/p?x=%7e+y&z&a=1#frag"},
      {"https://h/p?#frag", {{"a", "1"}}, "https://h/p?a=1#frag"},
      {"https://h/p?x", {}, "https://h/p?x"},
      {"https://h/p", {}, "https://h/p"},
      {"https://h/p", {{"k&=", "*-._~+/\xC3\xA9"}, {"", ""}}, "https://h/p?k%26%3D=*-._%7E%2B%2F%C3%A9&="},
  };
  for (const auto& c : cases) {
    url::Url u = parse_ok(c.url);
    u.append_query_pairs(c.pairs);
    EXPECT_EQ(u.href(), c.href) << c.url;
  }
}

TEST(UrlValue, CopiesAreIndependent) {
  const url::Url original = parse_ok("https://h/a?q");
  url::Url copy = original;
  copy.set_pathname("/b");
  const std::pair<std::string, std::string> pair{"k", "v"};
  // Passes a span of one pair built from its address.
  copy.append_query_pairs({&pair, 1});
  EXPECT_EQ(original.href(), "https://h/a?q");
  EXPECT_EQ(copy.href(), "https://h/b?q&k=v");
  EXPECT_NE(copy, original);
  // Differences in scheme case, host case and an explicit default port normalize away, so this
  // parse equals the original.
  EXPECT_EQ(parse_ok("HTTPS://H:443/a?q"), original);
}

}  // namespace
