// Semantic versions (SemVer 2.0.0): parsing, printing and a total ordering.
//
// Ordering: major, minor and patch as numbers; a version without pre-release identifiers ranks
// above the same version with some; pre-release identifiers compare by SemVer precedence
// (numeric ones as numbers and below alphanumeric ones, alphanumeric ones by ASCII, a shorter
// list below a longer one with the same start). Build metadata, which SemVer precedence
// ignores, is compared last so that the ordering is total and agrees with ==: no metadata ranks
// below some, and identifiers compare like pre-release ones (numeric ones, which may carry
// leading zeros here, by value and then by text).
//
// Thread-safety: `Version` is a plain value; the functions keep no state and may be called
// from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers, without the dots
  std::vector<std::string> build;        // identifiers, without the dots

  friend bool operator==(const Version&, const Version&) = default;
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

enum class ParseError {
  empty,
  missing_component,      // fewer than three numbers
  bad_number,             // a core number with a character other than a digit
  leading_zero,           // "01" in the core or as a numeric pre-release identifier
  number_too_large,       // does not fit 64 bits
  empty_identifier,       // "1.0.0-", "1.0.0-a..b", "1.0.0+"
  bad_identifier,         // a character outside [0-9A-Za-z-]
};
std::string to_string(ParseError);

// Strict SemVer 2.0.0 text: no leading "v", no white space.
[[nodiscard]] std::expected<Version, ParseError> parse(std::string_view text);

// The canonical text; parse(to_string(v)) == v, and for any text that parses, printing gives
// the text back unchanged.
std::string to_string(const Version&);

}  // namespace semver
