// Access-control URL patterns and label globs. Input: pattern NUL text.
//
// Properties: a pattern compiles exactly when its documented form allows; matching agrees with
// a plain dynamic-programming matcher; a pattern always matches its own text; an origin matches
// exactly when the origin with a "/" appended matches, save the empty and the opaque origin.

#include "fuzz/fuzz.h"
#include "shell/acl/glob.h"
#include "shell/acl/url_pattern.h"

#include <string>
#include <vector>

namespace {

// Beyond this many cells the reference matcher would slow the fuzzer down more than it helps.
constexpr std::size_t kMostCells = std::size_t{1} << 18;

// matched[j]: the pattern read so far fits the first j characters of the text.
bool reference_match(std::string_view pattern, std::string_view text, bool question_mark_is_wildcard) {
  std::vector<bool> matched(text.size() + 1, false);
  matched[0] = true;
  for (const char p : pattern) {
    std::vector<bool> next(text.size() + 1, false);
    if (p == '*') {
      bool any = false;
      for (std::size_t j = 0; j <= text.size(); ++j) {
        any = any || matched[j];
        next[j] = any;
      }
    } else {
      for (std::size_t j = 1; j <= text.size(); ++j) {
        next[j] = matched[j - 1] && (p == text[j - 1] || (question_mark_is_wildcard && p == '?'));
      }
    }
    matched.swap(next);
  }
  return matched[text.size()];
}

bool small_enough(std::string_view pattern, std::string_view text) {
  return (pattern.size() + 1) * (text.size() + 2) <= kMostCells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::text_of(data, size), 2);
  const std::string_view pattern = fuzz::part(parts, 0);
  const std::string_view text = fuzz::part(parts, 1);

  const auto glob = shell::GlobPattern::compile(pattern);
  FUZZ_CHECK(glob.has_value() == (!pattern.empty() && pattern.find_first_of("[]{}\\") == std::string_view::npos));
  if (glob) {
    FUZZ_CHECK(glob->text() == pattern);
    FUZZ_CHECK(glob->matches(pattern));
    if (small_enough(pattern, text)) FUZZ_CHECK(glob->matches(text) == reference_match(pattern, text, true));
  }

  const auto url = shell::UrlPattern::compile(pattern);
  const std::size_t separator = pattern.find("://");
  FUZZ_CHECK(url.has_value() == (separator != std::string_view::npos && separator != 0));
  if (url) {
    FUZZ_CHECK(url->text() == pattern);
    FUZZ_CHECK(url->matches(pattern));
    if (small_enough(pattern, text)) {
      FUZZ_CHECK(url->matches(text) == reference_match(pattern, text, false));
      const bool origin_fits = !text.empty() && text != "null" && reference_match(pattern, std::string(text) + "/", false);
      FUZZ_CHECK(url->matches_origin(text) == origin_fits);
    }
  }
  return 0;
}
