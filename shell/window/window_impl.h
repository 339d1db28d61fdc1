#pragma once
// Shell-internal: the native side of one window. Lives in the application's window table from
// build_window until the native window is destroyed; main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "shell/window/window.h"

namespace shell::detail {

struct AppCore;

class WindowImpl {
 public:
  WindowImpl(std::weak_ptr<AppCore> owner, std::string name) : core(std::move(owner)), label(std::move(name)) {}

  // The window whose web view this is; null for a view of no live window.
  [[nodiscard]] static WindowImpl* of(WebKitWebView* view) noexcept;

  // Neither closed nor closing.
  [[nodiscard]] bool usable() const noexcept { return window != nullptr && !closing; }

  std::weak_ptr<AppCore> core;
  std::string label;
  GtkWindow* window = nullptr;      // owned by GTK's list of toplevels; null once destroyed
  WebKitWebView* view = nullptr;    // owned by `window`
  int min_width = 0;                // the configured minimum inner size; 0 for none
  int min_height = 0;
  // Set when the window is asked to close (request_close). Its view lives on for a short grace
  // (see window.cpp), but from that moment nothing may act on it: the label lookup, Window's
  // operations, the command bridge and new-window requests all treat it as gone.
  bool closing = false;
  NewWindowHandler new_window_handler;
  DownloadHandler download_handler;
  LoadFailedHandler load_failed_handler;
};

// Runs `call`, which calls one of a window's handlers: false when the handler threw, which
// counts as no answer from it. Out of memory ends the process at once instead: it is no answer
// of the handler.
template <typename Call>
bool handler_answered(Call&& call) {
  try {
    std::forward<Call>(call)();
    return true;
  } catch (const std::bad_alloc&) {
    std::terminate();
  } catch (...) {
    return false;
  }
}

// Starts the close of `window` the way the user's close does: it is hidden and marked closing at
// once, and destroyed when the close grace is over. A window already closing is left alone.
void request_close(WindowImpl& window);

}  // namespace shell::detail
