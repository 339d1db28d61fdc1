// Two helpers that several parts of the program share.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/url/url.h"
#include "shell/app/app.h"

namespace app {

// A copy of the start URL kept in Velarind. Any thread.
[[nodiscard]] url::Url start_url(const shell::AppHandle& app);

// Opens `address` with the system's default handler through the opener plug-in; the text goes
// on unchanged (callers check schemes). The error is the opener's text. Main thread.
[[nodiscard]] std::expected<void, std::string> open_outside(const shell::AppHandle& app, std::string_view address);

}  // namespace app
