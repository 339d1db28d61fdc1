// The shell core's commands. They read the application and the calling window; none changes
// anything.

#include <gtk/gtk.h>

#include "base/semver/semver.h"
#include "shell/app/app_core.h"
#include "shell/ipc/router.h"
#include "shell/window/window_impl.h"

namespace shell::detail {

namespace {

// The calling window, or none once it has been closed.
WindowImpl* calling_window(const CommandCall& call) {
  const auto& windows = call.app.core()->windows;
  auto it = windows.find(call.window_label);
  if (it == windows.end() || it->second->window == nullptr) return nullptr;
  return it->second.get();
}

}  // namespace

bool run_core_command(CommandCall& call) {
  const AppCore& core = *call.app.core();
  const std::string& name = call.command;
  if (name == "core:app|version") {
    (void)call.responder.resolve(semver::to_string(core.package.version));
    return true;
  }
  if (name == "core:app|name") {
    (void)call.responder.resolve(core.package.name);
    return true;
  }
  if (name != "core:window|inner_size" && name != "core:window|title") return false;

  WindowImpl* window = calling_window(call);
  if (window == nullptr) {
    (void)call.responder.reject("window " + call.window_label + " is gone");
    return true;
  }
  if (name == "core:window|title") {
    const gchar* title = gtk_window_get_title(window->window);
    (void)call.responder.resolve(std::string(title != nullptr ? title : ""));
    return true;
  }
  // The web view's area in physical pixels.
  GtkWidget* view = GTK_WIDGET(window->view);
  const int scale = gtk_widget_get_scale_factor(view);
  (void)call.responder.resolve({{"width", gtk_widget_get_allocated_width(view) * scale},
                                {"height", gtk_widget_get_allocated_height(view) * scale}});
  return true;
}

}  // namespace shell::detail
