// The one wildcard matcher behind GlobPattern and UrlPattern. Internal to shell/acl.
#pragma once

#include <string_view>

namespace shell::acl_detail {

// Whether `text` as a whole fits `pattern`, where "*" stands for any run of characters (also
// none) and, when `question_mark_is_wildcard`, "?" for exactly one character. Every other
// character matches itself, byte for byte. Linear in practice, O(pattern * text) at worst.
[[nodiscard]] bool wildcard_match(std::string_view pattern, std::string_view text,
                                  bool question_mark_is_wildcard) noexcept;

}  // namespace shell::acl_detail
