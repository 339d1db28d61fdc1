#include "shell/acl/wildcard.h"

namespace shell::acl_detail {

bool wildcard_match(std::string_view pattern, std::string_view text, bool question_mark_is_wildcard) noexcept {
  constexpr auto none = std::string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  // Position of the last "*" seen and the text position it is currently stretched to. Only
  // the last star needs to be revisited: any earlier one can absorb nothing more usefully.
  std::size_t star = none;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() &&
               (pattern[p] == text[t] || (question_mark_is_wildcard && pattern[p] == '?'))) {
      ++p;
      ++t;
    } else if (star != none) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace shell::acl_detail
