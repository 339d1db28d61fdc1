// The start URL rules: the value of VELARIND_URL (or the built-in address) made into the one
// base address of the web application. Pure; callable from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/url/url.h"

namespace app {

struct StartError {
  enum class Kind { not_a_url, not_https };
  Kind kind;
  url::ParseError parse_error{};  // meaningful for not_a_url only
};

// The start-up failure message: "VELARIND_URL is not a URL: <parse error>" or
// "VELARIND_URL has to be https".
[[nodiscard]] std::string to_string(const StartError& error);

// `variable` is the raw value of VELARIND_URL, none when it is not set. A value that is not
// valid UTF-8 counts as not set; an empty one is used as it is. Trailing "/" characters are
// removed, the text is parsed as a URL, and its scheme must be "https".
[[nodiscard]] std::expected<url::Url, StartError> resolve_start_url(const std::optional<std::string>& variable);

}  // namespace app
