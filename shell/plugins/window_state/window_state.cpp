#include "shell/plugins/window_state/window_state.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "shell/app/app.h"
#include "shell/app/app_core.h"
#include "shell/plugins/window_state/state_file.h"
#include "shell/window/web_engine.h"
#include "shell/window/window_impl.h"

namespace shell {

namespace {

using window_state::Geometry;

window_state::Rect rect(const GdkRectangle& area) { return {area.x, area.y, area.width, area.height}; }

// The connected monitors, the one a window without a position of its own opens on first: the
// primary monitor, or the first one where none is marked primary.
std::vector<window_state::Monitor> monitors() {
  std::vector<window_state::Monitor> found;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return found;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area, workarea;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &workarea);
    found.push_back({rect(area), rect(workarea)});
    if (monitor == primary) std::rotate(found.begin(), found.end() - 1, found.end());
  }
  return found;
}

class WindowStatePlugin final : public Plugin {
 public:
  std::string_view name() const noexcept override { return "window-state"; }

  std::expected<void, std::string> initialize(AppHandle& app) override {
    path_ = detail::engine_folders(app.settings().identifier).data / window_state::kFileName;
    state_ = window_state::read_state_file(path_).value_or(window_state::StateMap{});
    return {};
  }

  void on_window_created(const Window& window) override {
    auto impl = window.lock();
    if (!impl || impl->window == nullptr) return;
    g_signal_connect(impl->window, "configure-event", G_CALLBACK(on_configure), this);
    auto saved = state_.find(window.label());
    if (saved == state_.end()) return;
    // The saved size is the inner size and is fitted to the work area as such: the frame that a
    // window manager may draw around it is not known before the window is mapped, and is left to
    // the window manager's own placement.
    Geometry& g = saved->second;
    const auto placement = window_state::place_window(g, monitors(), {impl->min_width, impl->min_height});
    gtk_window_set_default_size(impl->window, placement.width, placement.height);
    if (placement.position) gtk_window_move(impl->window, placement.position->x, placement.position->y);
    if (placement.maximized) gtk_window_maximize(impl->window);
    // A window closed while maximized is saved with the size it had before; that is this one.
    g.width = placement.width;
    g.height = placement.height;
    if (placement.position) {
      g.x = placement.position->x;
      g.y = placement.position->y;
    }
  }

  void on_window_destroying(const Window& window) override {
    auto impl = window.lock();
    if (!impl || impl->window == nullptr) return;
    capture(*impl);
    g_signal_handlers_disconnect_by_data(impl->window, this);
  }

  void on_exit(AppHandle& app) override {
    for (const auto& [label, impl] : app.core()->windows) {
      if (impl->window != nullptr) capture(*impl);
    }
    if (!dirty_) return;
    if (auto written = window_state::write_state_file(path_, state_); !written) {
      std::fprintf(stderr, "window state not saved: %s\n", written.error().c_str());
    }
  }

 private:
  // While maximized, the size and position kept are those from before maximizing. A hidden
  // window (one being closed) keeps what was seen last while it was on screen.
  void capture(detail::WindowImpl& impl) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(impl.window))) return;
    Geometry& g = state_[impl.label];
    const bool maximized = gtk_window_is_maximized(impl.window) != FALSE;
    if (!maximized) {
      gtk_window_get_size(impl.window, &g.width, &g.height);
      gtk_window_get_position(impl.window, &g.x, &g.y);
    } else if (g.width <= 0 || g.height <= 0) {
      gtk_window_get_default_size(impl.window, &g.width, &g.height);
    }
    g.maximized = maximized;
    dirty_ = true;
  }

  static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowStatePlugin*>(data);
    if (auto* impl = find(widget)) self->capture(*impl);
    return FALSE;
  }

  static detail::WindowImpl* find(GtkWidget* widget) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? detail::WindowImpl::of(WEBKIT_WEB_VIEW(child)) : nullptr;
  }

  std::filesystem::path path_;
  window_state::StateMap state_;
  bool dirty_ = false;
};

}  // namespace

std::unique_ptr<Plugin> make_window_state_plugin() { return std::make_unique<WindowStatePlugin>(); }

}  // namespace shell
