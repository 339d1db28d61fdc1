/*
 * Parses, prints and orders semantic versions. parse splits off build metadata at the first '+',
 * then pre-release at the first '-' of what remains, reads the three dot-separated core numbers
 * with parse_core_number, and reads each identifier list with parse_identifiers, which checks
 * pre-release identifiers more strictly. operator<=> compares the core numbers, then whether
 * pre-release identifiers are present, then both identifier lists through compare_identifiers,
 * which applies compare_identifier to each pair. to_string rebuilds the text with
 * append_identifiers, so printing undoes parsing.
 */
#include "base/semver/semver.h"

#include <algorithm>
#include <charconv>

namespace semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) { return std::ranges::all_of(s, is_digit); }

// The checks run in a fixed order, so each input gets the most specific error: "" (as in "1..2")
// gives missing_component, "1a" gives bad_number, "01" gives leading_zero while "0" passes, and a
// 21-digit number gives number_too_large.
std::expected<std::uint64_t, ParseError> parse_core_number(std::string_view text) {
  if (text.empty()) return std::unexpected(ParseError::missing_component);
  if (!all_digits(text)) return std::unexpected(ParseError::bad_number);
  if (text.size() > 1 && text.front() == '0') return std::unexpected(ParseError::leading_zero);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return std::unexpected(ParseError::number_too_large);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::unexpected(ParseError::bad_number);
  return value;
}

// Splits dot-separated identifiers; `pre_release` applies the rules that build metadata
// leaves out (no leading zeros, numbers that can be compared).
std::expected<std::vector<std::string>, ParseError> parse_identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> out;
  // Each pass takes the text up to the next dot. An empty text (from "1.0.0-"), a doubled dot
  // ("a..b") and a trailing dot ("a.") each produce an empty id and fail with empty_identifier.
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view id = text.substr(0, dot);
    if (id.empty()) return std::unexpected(ParseError::empty_identifier);
    if (!std::ranges::all_of(id, is_identifier_char)) return std::unexpected(ParseError::bad_identifier);
    // Numeric pre-release identifiers must have no leading zero and must fit 64 bits, because they
    // compare as numbers; the parsed value itself is discarded. Build identifiers skip this check,
    // so "+001" is kept as written.
    if (pre_release && all_digits(id)) {
      if (id.size() > 1 && id.front() == '0') return std::unexpected(ParseError::leading_zero);
      std::uint64_t ignored = 0;
      const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), ignored);
      if (ec == std::errc::result_out_of_range) return std::unexpected(ParseError::number_too_large);
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

// Compares two numeric identifiers of any length by value, then by text (leading zeros occur
// only in build metadata).
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // strip removes leading zeros; an all-zero text becomes empty, so "0" and "000" have the same
  // value.
  auto strip = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  const std::string_view va = strip(a);
  const std::string_view vb = strip(b);
  // Once zeros are stripped, a longer text is a larger number ("10" beats "9": sizes 2 against 1).
  // This compares digit strings of any length without converting them and risking overflow.
  if (va.size() != vb.size()) return va.size() <=> vb.size();
  if (const auto c = va <=> vb; c != 0) return c;
  // Equal values fall back to the raw text, so "01" ranks below "1" ('0' < '1'). This keeps the
  // ordering consistent with ==.
  return a <=> b;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = all_digits(a);
  const bool nb = all_digits(b);
  if (na && nb) return compare_numeric(a, b);
  // Identifiers made only of digits rank below those that contain any other character.
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;  // ASCII order: string_view compares chars as unsigned via char_traits
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the shorter list ranks lower: "alpha" is below
  // "alpha.1".
  return a.size() <=> b.size();
}

void append_identifiers(std::string& out, char lead, const std::vector<std::string>& ids) {
  // An empty list writes nothing, not even its lead character, so a version with no pre-release
  // prints with no '-'.
  if (ids.empty()) return;
  out += lead;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += '.';
    out += ids[i];
  }
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without pre-release ranks above one that has it, for example 1.0.0 > 1.0.0-alpha,
  // even though an empty list would otherwise compare lower.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
  // Build metadata decides only when everything else is equal. Two empty lists compare equal, and
  // an empty list ranks below any non-empty one.
  return compare_identifiers(a.build, b.build);
}

std::string to_string(ParseError error) {
  switch (error) {
    case ParseError::empty: return "empty version text";
    case ParseError::missing_component: return "version needs major, minor and patch numbers";
    case ParseError::bad_number: return "version number has a character that is not a digit";
    case ParseError::leading_zero: return "version number has a leading zero";
    case ParseError::number_too_large: return "version number is too large";
    case ParseError::empty_identifier: return "version has an empty pre-release or build identifier";
    case ParseError::bad_identifier: return "version identifier has a character outside [0-9A-Za-z-]";
  }
  // Reached only if the value is none of the listed enumerators.
  return "invalid version";
}

std::expected<Version, ParseError> parse(std::string_view text) {
  if (text.empty()) return std::unexpected(ParseError::empty);
  Version v;
  std::string_view build;
  bool has_build = false;
  // The build part is cut off first, so a '-' inside the metadata ("1.0.0+a-b") is not read as the
  // start of a pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    build = text.substr(plus + 1);
    text = text.substr(0, plus);
    has_build = true;
  }
  std::string_view pre;
  bool has_pre = false;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
  }
  // Pointers to the three fields let one loop fill major, minor and patch in order.
  std::uint64_t* const parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return std::unexpected(ParseError::missing_component);
    auto n = parse_core_number(text.substr(0, dot));
    if (!n) return std::unexpected(n.error());
    *parts[i] = *n;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  // The flag, not the emptiness of pre, decides whether to parse, so "1.0.0-" passes an empty text
  // to parse_identifiers and fails there.
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::string to_string(const Version& v) {
  std::string out = std::to_string(v.major) + '.' + std::to_string(v.minor) + '.' + std::to_string(v.patch);
  append_identifiers(out, '-', v.pre_release);
  append_identifiers(out, '+', v.build);
  return out;
}

}  // namespace semver
