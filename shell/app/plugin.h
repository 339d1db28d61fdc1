#pragma once
// A plug-in of the shell. Plug-ins are registered on the Builder and initialised in registration
// order when the application is built; every hook runs on the main thread.

#include <expected>
#include <string>
#include <string_view>

namespace shell {

class AppHandle;
class Window;

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The plug-in's name, for example "window-state"; also its key in AppSettings::plugin_settings.
  [[nodiscard]] virtual std::string_view name() const noexcept = 0;

  // Once, while the application is built. A plug-in may register its own managed state here.
  // An error fails the build.
  [[nodiscard]] virtual std::expected<void, std::string> initialize(AppHandle& app) {
    (void)app;
    return {};
  }

  // A window and its web view have been built; the window is not shown yet.
  virtual void on_window_created(const Window& window) { (void)window; }

  // A window is being destroyed; its native window still exists during the call.
  virtual void on_window_destroying(const Window& window) { (void)window; }

  // The event loop has ended (last window closed, or a restart was asked for). Windows that are
  // still open still exist during the call. Plug-ins are called in registration order.
  virtual void on_exit(AppHandle& app) { (void)app; }
};

}  // namespace shell
