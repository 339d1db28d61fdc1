// Runs the web-platform-tests URL parser table (urltestdata.json) against Url::parse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/url/url.h"

namespace {

// The table sits under a directory fixed by a compile-time macro. If it is missing, the test skips
// instead of failing.
const std::filesystem::path kData = std::filesystem::path(VELARIND_SHARED_DIR) / "url-tests" / "urltestdata.json";

// Reads the whole file as binary. A missing file gives nullopt, but a file that is present and
// malformed makes nlohmann::json::parse throw.
std::optional<nlohmann::json> load_cases() {
  std::ifstream in(kData, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// checked counts every case given to check_case. faulty counts the cases that added at least one
// message, so a case with several wrong fields counts once.
struct Outcome {
  int checked = 0;
  int faulty = 0;
  std::vector<std::string> failures;
};

// Dumps input and base as JSON strings, so control and non-ASCII characters stay readable in
// failure messages.
std::string describe(const nlohmann::json& test) {
  std::string out = "input " + nlohmann::json(test["input"]).dump();
  if (!test["base"].is_null()) out += " base " + test["base"].dump();
  return out;
}

void check_case(const nlohmann::json& test, Outcome& outcome) {
  ++outcome.checked;
  const std::string input = test["input"].get<std::string>();
  std::optional<url::Url> base;
  // A base that will not parse is reported as this case's failure, and the input is then not tried
  // at all.
  if (!test["base"].is_null()) {
    auto parsed = url::Url::parse(test["base"].get<std::string>());
    if (!parsed) {
      outcome.failures.push_back(describe(test) + ": base does not parse");
      return;
    }
    base = std::move(*parsed);
  }
  auto result = url::Url::parse(input, base ? &*base : nullptr);

  // An expected failure passes only if parsing fails. Cases without a base are then checked again
  // against extra bases.
  if (test.value("failure", false)) {
    if (result) {
      outcome.failures.push_back(describe(test) + ": parsed to " + result->href() + ", expected failure");
      return;
    }
    // Failures without a base carry "relativeTo" when they would resolve against some base:
    // "any-base" parses even against an opaque-path base, anything else fails against one.
    if (test["base"].is_null()) {
      const bool any_base = test.value("relativeTo", "") == "any-base";
      // Without "any-base", only about:blank is tried, and the input must fail against it. With
      // "any-base", both bases are tried and the input must parse against each.
      for (const std::string_view other : {"about:blank", "https://example.com/a/b"}) {
        if (!any_base && other != "about:blank") continue;
        auto other_base = url::Url::parse(other);
        const bool parses = other_base && url::Url::parse(input, &*other_base).has_value();
        if (parses != any_base) {
          outcome.failures.push_back(describe(test) + (parses ? ": parses" : ": fails") + " against " +
                                     std::string(other));
        }
      }
    }
    return;
  }
  if (!result) {
    outcome.failures.push_back(describe(test) + ": failed with " + url::to_string(result.error()));
    return;
  }
  const url::Url& u = *result;
  const std::pair<const char*, std::string> actual[] = {
      {"href", u.href()},
      {"protocol", u.protocol()},
      {"username", std::string(u.username())},
      {"password", std::string(u.password())},
      {"host", u.host()},
      {"hostname", std::string(u.hostname())},
      {"port", u.port()},
      {"pathname", std::string(u.pathname())},
      {"search", u.search()},
      {"hash", u.hash()},
      {"origin", u.origin()},
  };
  // Only fields present in the test object are compared. Each mismatch adds its own message,
  // giving the actual and expected values as JSON.
  for (const auto& [name, value] : actual) {
    if (!test.contains(name)) continue;  // origin is only given by some cases
    const std::string expected = test[name].get<std::string>();
    if (value != expected) {
      outcome.failures.push_back(describe(test) + ": " + name + " is " + nlohmann::json(value).dump() +
                                 ", expected " + nlohmann::json(expected).dump());
    }
  }
  // Serializing is idempotent: the href parses again to itself.
  auto again = url::Url::parse(u.href());
  // Re-parses href with no base. Both a failed parse and a different href count as failures.
  if (!again) {
    outcome.failures.push_back(describe(test) + ": href " + u.href() + " does not parse again");
  } else if (again->href() != u.href()) {
    outcome.failures.push_back(describe(test) + ": href " + u.href() + " parses again to " + again->href());
  }
}

TEST(UrlConformance, WebPlatformTestsTable) {
  const auto cases = load_cases();
  // GTEST_SKIP returns from the test body, so the loop below never runs without data.
  if (!cases) GTEST_SKIP() << "no " << kData << " in this checkout";
  ASSERT_TRUE(cases->is_array());
  Outcome outcome;
  for (const auto& item : *cases) {
    // Bare strings in the array are comments and are not counted.
    if (item.is_string()) continue;  // comments
    const std::size_t before = outcome.failures.size();
    check_case(item, outcome);
    if (outcome.failures.size() != before) ++outcome.faulty;
  }
  // The checked count is fixed, so a table that gains or loses cases fails here.
  EXPECT_EQ(outcome.checked, 891);
  // Failures are reported one by one after the loop, so a single run lists every mismatch.
  for (const auto& f : outcome.failures) ADD_FAILURE() << f;
  std::cout << "URL conformance: " << outcome.checked - outcome.faulty << " of "
            << outcome.checked << " cases without a fault\n";
}

}  // namespace
