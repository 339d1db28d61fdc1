/*
 * Compiles window and web-view label globs, refusing unsupported syntax, and matches labels
 * through the shared wildcard matcher.
 */
#include "shell/acl/glob.h"

#include "shell/acl/wildcard.h"

namespace shell {

std::expected<GlobPattern, AclError> GlobPattern::compile(std::string_view pattern) {
  // For example, "main-[0-9]" is refused whole rather than matched literally.
  if (pattern.empty() || pattern.find_first_of("[]{}\\") != std::string_view::npos) {
    return std::unexpected(AclError{AclErrorKind::malformed_glob, std::string(pattern)});
  }
  return GlobPattern(std::string(pattern));
}

bool GlobPattern::matches(std::string_view label) const noexcept {
  return acl_detail::wildcard_match(text_, label, /*question_mark_is_wildcard=*/true);
}

}  // namespace shell
