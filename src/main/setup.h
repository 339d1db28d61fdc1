// The setup step: creates window `main` once the event loop is ready, on the start URL when its
// server can be reached, else on the offline page.
#pragma once

#include "base/url/url.h"
#include "shell/app/app.h"

namespace app {

inline constexpr std::string_view kMainWindow = "main";
// The built-in page window `main` shows while the web application's server is out of reach.
inline constexpr std::string_view kOfflinePage = "offline.html";

// Main thread, once. An error stops the program.
[[nodiscard]] shell::SetupResult setup_main_window(shell::AppHandle app, url::Url start);

// The attributes of window `main` showing `address`.
[[nodiscard]] shell::WindowConfig main_window_config(const shell::AppHandle& app, shell::WindowAddress address);

}  // namespace app
