/*
 * Tests semver::parse, to_string and the ordering of semver::Version. Valid texts must split into
 * the expected fields and print back byte for byte. Each malformed text must map to exactly one
 * ParseError. A fixed list must compare pairwise in its listed order and sort back into it after a
 * shuffle. The last test pins edge cases of comparing candidate versions against a running one,
 * including build metadata.
 */
#include "base/semver/semver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Parses a text the caller expects to be valid. On failure it records a test failure and returns a
// default Version, so the surrounding loops keep running.
semver::Version v(std::string_view text) {
  auto parsed = semver::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(semver::Version{});
}

TEST(Semver, ParsesAndPrintsBackUnchanged) {
  struct Case {
    std::string_view text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  // Hyphens belong to identifiers, so "alpha-1.0" splits only at the dot. Build identifiers keep
  // leading zeros ("001"), and alphanumeric pre-release identifiers such as "0A" may start with
  // zero. The last case is the largest uint64_t, the top of the accepted range.
  const Case cases[] = {
      {"0.1.2", 0, 1, 2, {}, {}},
      {"0.1.3-beta.1", 0, 1, 3, {"beta", "1"}, {}},
      {"1.0.0-alpha-1.0", 1, 0, 0, {"alpha-1", "0"}, {}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0-rc.1+build.001", 1, 0, 0, {"rc", "1"}, {"build", "001"}},
      {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}},
      {"1.0.0+--x", 1, 0, 0, {}, {"--x"}},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    auto parsed = semver::parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << semver::to_string(parsed.error());
    EXPECT_EQ(parsed->major, c.major) << c.text;
    EXPECT_EQ(parsed->minor, c.minor) << c.text;
    EXPECT_EQ(parsed->patch, c.patch) << c.text;
    EXPECT_EQ(parsed->pre_release, c.pre) << c.text;
    EXPECT_EQ(parsed->build, c.build) << c.text;
    // Printing must reproduce the input exactly, so identifiers such as "001" keep their original
    // text.
    EXPECT_EQ(semver::to_string(*parsed), c.text);
  }
}

TEST(Semver, RejectsMalformedText) {
  using E = semver::ParseError;
  // A sign before a component counts as a missing component ("1.-2.3"), while stray leading,
  // trailing or extra text counts as bad_number. Leading zeros are rejected in numeric components
  // and numeric pre-release identifiers. One past the uint64_t maximum gives number_too_large.
  const std::pair<std::string_view, E> cases[] = {
      {"", E::empty},
      {"1", E::missing_component},
      {"1.2", E::missing_component},
      {"1..3", E::missing_component},
      {"1.2.", E::missing_component},
      {"v1.2.3", E::bad_number},
      {" 1.2.3", E::bad_number},
      {"1.2.3 ", E::bad_number},
      {"1.2.3.4", E::bad_number},
      {"1.-2.3", E::missing_component},
      {"01.2.3", E::leading_zero},
      {"1.02.3", E::leading_zero},
      {"1.2.3-01", E::leading_zero},
      {"18446744073709551616.0.0", E::number_too_large},
      {"1.2.3-", E::empty_identifier},
      {"1.2.3-a..b", E::empty_identifier},
      {"1.2.3-a.", E::empty_identifier},
      {"1.2.3+", E::empty_identifier},
      {"1.2.3-+b", E::empty_identifier},
      {"1.2.3-a_b", E::bad_identifier},
      {"1.2.3+b+c", E::bad_identifier},
      {"1.2.3-\xc3\xa9", E::bad_identifier},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = semver::parse(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), error) << text << ": " << semver::to_string(parsed.error());
  }
}

// Every version is strictly below the next one.
TEST(Semver, OrdersBySemverPrecedenceThenBuildMetadata) {
  // Numeric parts compare as numbers (0.2.0 < 0.10.0), and a pre-release sorts below its release.
  // Numeric pre-release identifiers sort below alphanumeric ones and compare as numbers (beta.2 <
  // beta.11). "A" sorts before "a". Build metadata orders equal-precedence versions: "+01" < "+1"
  // < "+2" < "+10" < "+10.a" < "+a".
  const std::string_view ascending[] = {
      "0.1.1",
      "0.1.2-alpha",
      "0.1.2",
      "0.1.2+a",
      "0.1.3-0",
      "0.1.3-beta.1",
      "0.1.3",
      "0.2.0",
      "0.10.0",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0-rc.1+build.1",
      "1.0.0",
      "1.0.0+01",
      "1.0.0+1",
      "1.0.0+2",
      "1.0.0+10",
      "1.0.0+10.a",
      "1.0.0+a",
      "1.0.0+b",
      "1.0.1-A",
      "1.0.1-a",
      "2.0.0",
      "10.0.0",
      "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      const auto a = v(ascending[i]);
      const auto b = v(ascending[j]);
      // Every ordered pair is checked, including each version against itself. <=> must agree with
      // the index order, and == may hold only on the diagonal, so no two listed versions compare
      // equal.
      EXPECT_EQ(a <=> b, i <=> j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(a == b, i == j) << ascending[i] << " vs " << ascending[j];
    }
  }
  // A shuffled copy sorts back into the same order.
  std::vector<semver::Version> shuffled;
  for (auto text : ascending) shuffled.push_back(v(text));
  // A fixed seed makes the shuffled order the same on every run.
  std::ranges::shuffle(shuffled, std::mt19937{7});
  // The sort uses Version's own ordering, so the sorted copy must match the listed order exactly.
  std::ranges::sort(shuffled);
  for (std::size_t i = 0; i < shuffled.size(); ++i) EXPECT_EQ(semver::to_string(shuffled[i]), ascending[i]);
}

TEST(Semver, UpdateRuleEdgeCases) {
  const auto running = v("0.1.2");
  EXPECT_GT(v("0.1.3-rc.1"), running);  // a pre-release of a higher patch is newer
  EXPECT_FALSE(v("0.1.2") > running);
  EXPECT_LT(v("0.1.2-rc.9"), running);  // a pre-release of the same version is older
  EXPECT_LT(v("0.1.1"), running);
  // Semver precedence ignores build metadata, but this ordering does not: "0.1.2+rebuild" counts
  // as newer than "0.1.2".
  EXPECT_GT(v("0.1.2+rebuild"), running);  // only build metadata tells them apart
}

}  // namespace
