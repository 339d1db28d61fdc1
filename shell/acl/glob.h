// Glob patterns for window and web-view labels.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/acl/error.h"

namespace shell {

// A compiled label pattern: "*" matches any run of characters (also none), "?" exactly one,
// every other character itself. Bracket classes, braces and escapes are not supported; a
// pattern that uses "[", "]", "{", "}" or "\" is refused rather than read literally, so that
// nobody gets a literal match where they wrote a class. The empty pattern is refused too.
class GlobPattern {
 public:
  [[nodiscard]] static std::expected<GlobPattern, AclError> compile(std::string_view pattern);

  [[nodiscard]] bool matches(std::string_view label) const noexcept;
  const std::string& text() const noexcept { return text_; }

  friend bool operator==(const GlobPattern&, const GlobPattern&) = default;

 private:
  explicit GlobPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace shell
