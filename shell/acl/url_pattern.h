// Patterns for the addresses of remote pages, such as "https://velarind.app/*".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/acl/error.h"

namespace shell {

// A compiled remote URL pattern: the whole URL text must fit, "*" standing for any run of
// characters (also none) and every other character, "?" included, for itself. The pattern
// must name a scheme, i.e. hold "://" after at least one character; otherwise it is refused.
//
// Calls are checked by origin only: the calling frame's origin followed by "/" must fit. So
// "https://velarind.app/*" admits "https://velarind.app" but neither
// "https://velarind.app.evil.test" nor "https://velarind.app:8443": the "/" right after the
// host is literal.
class UrlPattern {
 public:
  [[nodiscard]] static std::expected<UrlPattern, AclError> compile(std::string_view pattern);

  [[nodiscard]] bool matches(std::string_view url) const noexcept;
  // `origin` as the web engine serializes it (lower-case scheme and host, port only when not
  // the default). The empty origin and the opaque origin "null" never match.
  [[nodiscard]] bool matches_origin(std::string_view origin) const;
  const std::string& text() const noexcept { return text_; }

  friend bool operator==(const UrlPattern&, const UrlPattern&) = default;

 private:
  explicit UrlPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace shell
