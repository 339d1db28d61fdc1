#include "src/main/setup.h"

#include "src/context/access.h"
#include "src/main/probe.h"
#include "src/main/window_handlers.h"
#include "src/updates/update_task.h"

namespace app {

shell::WindowConfig main_window_config(const shell::AppHandle& app, shell::WindowAddress address) {
  shell::WindowConfig config;
  config.label = std::string(kMainWindow);
  config.address = std::move(address);
  config.title = "Velarind";
  config.width = 1280;
  config.height = 820;
  config.min_width = 720;
  config.min_height = 520;
  config.visible = true;
  config.drag_drop_enabled = false;
  config.new_window_handler = [app](const url::Url& target, const shell::WindowFeatures& features) {
    return open_new_window_outside(app, target, features);
  };
  config.download_handler = accept_download;
  config.load_failed_handler = show_offline_page;
  return config;
}

shell::SetupResult setup_main_window(shell::AppHandle app, url::Url start) {
  // The web application's pages get the program's commands (all but `retry`) at run time,
  // for every path of the start URL's origin.
  auto granted = app.access().add_capability(context::velarind_capability(context::origin_pattern(start.origin())));
  if (!granted) return std::unexpected(shell::to_string(granted.error()));
  // Blocks the main thread before any window exists: better no window for a few seconds than a
  // window showing the web view's own connection error. The check only connects; a server
  // that then fails the load sends the window to the offline page through its load-failed
  // handler.
  shell::WindowAddress address = shell::LocalPage{std::string(kOfflinePage)};
  if (server_reachable(start)) address = std::move(start);
  auto window = shell::build_window(app, main_window_config(app, std::move(address)));
  if (!window) return std::unexpected(shell::to_string(window.error()));

  // The background update runs detached with its own handle copy; nothing waits for it.
  app.spawn([app] { updates::check_for_update(app); });
  return {};
}

}  // namespace app
