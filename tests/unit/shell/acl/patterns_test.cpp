/*
 * Checks the two pattern compilers of the access-control layer through their results alone.
 * GlobPattern::compile gives either a pattern whose matches() judges a label, or an AclError
 * carrying the refused text. UrlPattern::compile does the same for URLs and adds matches_origin()
 * for bare origins. Each table row is first asserted to compile, so a wrong match is always
 * reported against a pattern that was accepted.
 */
#include "shell/acl/glob.h"
#include "shell/acl/url_pattern.h"

#include <gtest/gtest.h>

namespace {

// Per the table, '*' spans any run of characters, including none and including '/' and ':'. '?'
// stands for exactly one character, case counts, and the whole label must be used up. So "win-*"
// fails on "window": the literal "win-" needs a dash as the fourth character, and "window" has an
// 'd' there.
TEST(GlobPattern, MatchesLabels) {
  struct Case {
    std::string_view pattern, label;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},        {"main", "main2", false},     {"main", "mai", false},
      {"main", "Main", false},       {"*", "", true},              {"*", "anything/at:all", true},
      {"ma?n", "main", true},        {"ma?n", "man", false},       {"ma?n", "maiin", false},
      {"win-*", "win-", true},       {"win-*", "win-2", true},     {"win-*", "window", false},
      {"*-log", "a-b-log", true},    {"*-log", "a-log-b", false},  {"a*b*c", "abbbc", true},
      {"a*b*c", "acb", false},       {"**", "x", true},            {"?", "", false},
  };
  for (const Case& c : cases) {
    const auto glob = shell::GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob.has_value()) << c.pattern;
    EXPECT_EQ(glob->matches(c.label), c.match) << c.pattern << " vs " << c.label;
  }
}

TEST(GlobPattern, RefusesMalformedPatterns) {
  // The refused forms are the empty pattern, a bracket class, a stray ']', brace alternation and a
  // backslash escape. In each case the error kind is malformed_glob and the error holds the
  // pattern text unchanged.
  for (std::string_view bad : {"", "main[0-9]", "win]", "{a,b}", "main\\*"}) {
    const auto glob = shell::GlobPattern::compile(bad);
    ASSERT_FALSE(glob.has_value()) << bad;
    EXPECT_EQ(glob.error(), (shell::AclError{shell::AclErrorKind::malformed_glob, std::string(bad)}));
  }
}

TEST(UrlPattern, MatchesOriginsFollowedBySlash) {
  struct Case {
    std::string_view pattern, origin;
    bool match;
  };
  const Case cases[] = {
      {"https://velarind.app/*", "https://velarind.app", true},
      {"https://velarind.app/*", "https://velarind.app.evil.test", false},
      {"https://velarind.app/*", "https://evil.test", false},
      {"https://velarind.app/*", "https://velarind.app:8443", false},
      {"https://velarind.app/*", "http://velarind.app", false},
      {"https://velarind.app/*", "https://sub.velarind.app", false},
      {"https://velarind.app/*", "null", false},
      {"https://velarind.app/*", "", false},
      {"https://host:8443/*", "https://host:8443", true},
      {"https://host:8443/*", "https://host", false},
      {"https://host:8443/*", "https://host:84431", false},
      {"https://*.velarind.app/*", "https://a.velarind.app", true},
      {"https://*.velarind.app/*", "https://a.velarind.app.evil.test", false},
      {"https://*", "https://anything", true},
  };
  for (const Case& c : cases) {
    const auto pattern = shell::UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << c.pattern;
    EXPECT_EQ(pattern->matches_origin(c.origin), c.match) << c.pattern << " vs " << c.origin;
  }
}

// In URL patterns '?' is an ordinary character, so only a real '?' matches at that place; "px=1",
// with 'p' there instead, is refused.
TEST(UrlPattern, QuestionMarkIsLiteral) {
  const auto pattern = shell::UrlPattern::compile("https://a.test/?x=*");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_TRUE(pattern->matches("https://a.test/?x=1"));
  EXPECT_FALSE(pattern->matches("https://a.test/px=1"));
}

TEST(UrlPattern, RefusesPatternsWithoutScheme) {
  // A URL pattern needs a non-empty scheme followed by "://". A bare "*" is refused here even
  // though the glob compiler accepts it.
  for (std::string_view bad : {"", "velarind.app/*", "://velarind.app/*", "*"}) {
    const auto pattern = shell::UrlPattern::compile(bad);
    ASSERT_FALSE(pattern.has_value()) << bad;
    EXPECT_EQ(pattern.error().kind, shell::AclErrorKind::malformed_url_pattern);
  }
}

}  // namespace
