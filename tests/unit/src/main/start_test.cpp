/*
 * Checks how the start URL is resolved from an optional variable. An unset variable or one that is
 * not valid UTF-8 gives the built-in address, and valid https values are parsed and normalised.
 * Any other value is refused with a message naming the parse error or the scheme rule.
 */
#include "src/main/start.h"

#include <gtest/gtest.h>

namespace {

using app::StartError;

struct Accepted {
  std::optional<std::string> variable;
  std::string href;
};

TEST(StartUrl, AcceptedValues) {
  // The expected hrefs pin down the normalisation. Leading and trailing spaces go, and repeated
  // slashes on the root collapse to one. One trailing slash of a non-root path is dropped unless a
  // space followed it. Port 443 is removed, and scheme and host are lowercased.
  const Accepted cases[] = {
      {std::nullopt, "https://velarind.app/"},
      {std::string("https://velarind.app"), "https://velarind.app/"},
      {std::string("https://velarind.app///"), "https://velarind.app/"},
      {std::string("https://example.org/app/"), "https://example.org/app"},
      {std::string("https://example.org/app/ "), "https://example.org/app/"},
      {std::string("https://example.org:8443/a?b=c#d"), "https://example.org:8443/a?b=c#d"},
      {std::string("https://example.org:443/x"), "https://example.org/x"},
      {std::string("HTTPS://Example.ORG"), "https://example.org/"},
      {std::string("  https://example.org/p"), "https://example.org/p"},
      {std::string("https://user:pw@example.org/"), "https://user:pw@example.org/"},
      // Not valid UTF-8: the built-in address, without complaint.
      {std::string("https://example.org/\xff"), "https://velarind.app/"},
      {std::string("https://example.org/\xed\xa0\x80"), "https://velarind.app/"},
      {std::string("https://example.org/\xc0\xaf"), "https://velarind.app/"},
  };
  // Each failure is labelled with the variable, or <unset> when it is nullopt.
  for (const auto& c : cases) {
    auto start = app::resolve_start_url(c.variable);
    ASSERT_TRUE(start.has_value()) << c.variable.value_or("<unset>");
    EXPECT_EQ(start->href(), c.href) << c.variable.value_or("<unset>");
  }
}

TEST(StartUrl, RefusedValuesAndTheirMessages) {
  // Unparsable values get the prefix followed by the parser's error name. A well-formed URL with
  // any scheme other than https, including wss and mailto, gets a single fixed message.
  const std::pair<std::string, std::string> cases[] = {
      {"", "VELARIND_URL is not a URL: RelativeUrlWithoutBase"},
      {"///", "VELARIND_URL is not a URL: RelativeUrlWithoutBase"},
      {"velarind.app", "VELARIND_URL is not a URL: RelativeUrlWithoutBase"},
      {"https://", "VELARIND_URL is not a URL: EmptyHost"},
      {"https://exa mple.org", "VELARIND_URL is not a URL: InvalidDomainCharacter"},
      {"https://example.org:99999", "VELARIND_URL is not a URL: PortOutOfRange"},
      {"http://velarind.app", "VELARIND_URL has to be https"},
      {"wss://velarind.app", "VELARIND_URL has to be https"},
      {"mailto:someone@velarind.app", "VELARIND_URL has to be https"},
  };
  for (const auto& [variable, message] : cases) {
    auto start = app::resolve_start_url(variable);
    ASSERT_FALSE(start.has_value()) << variable;
    EXPECT_EQ(app::to_string(start.error()), message) << variable;
  }
}

}  // namespace
