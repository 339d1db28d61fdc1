/*
 * Compiles remote URL patterns, which need a scheme before "://", and matches whole URLs or frame
 * origins with the shared matcher, where "?" is literal.
 */
#include "shell/acl/url_pattern.h"

#include "shell/acl/wildcard.h"

namespace shell {

std::expected<UrlPattern, AclError> UrlPattern::compile(std::string_view pattern) {
  const auto separator = pattern.find("://");
  if (separator == std::string_view::npos || separator == 0) {
    return std::unexpected(AclError{AclErrorKind::malformed_url_pattern, std::string(pattern)});
  }
  return UrlPattern(std::string(pattern));
}

bool UrlPattern::matches(std::string_view url) const noexcept {
  return acl_detail::wildcard_match(text_, url, /*question_mark_is_wildcard=*/false);
}

bool UrlPattern::matches_origin(std::string_view origin) const {
  if (origin.empty() || origin == "null") return false;
  std::string url;
  // Reserving one more than the origin's size leaves room for the appended "/".
  url.reserve(origin.size() + 1);
  url.append(origin).push_back('/');
  return matches(url);
}

}  // namespace shell
