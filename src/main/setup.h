// The setup step: creates window `main` on the start URL once the event loop is ready.
#pragma once

#include "base/url/url.h"
#include "shell/app/app.h"

namespace app {

inline constexpr std::string_view kMainWindow = "main";

// Main thread, once. An error stops the program.
[[nodiscard]] shell::SetupResult setup_main_window(shell::AppHandle app, url::Url start);

// The attributes of window `main` showing `address`.
[[nodiscard]] shell::WindowConfig main_window_config(const shell::AppHandle& app, shell::WindowAddress address);

}  // namespace app
