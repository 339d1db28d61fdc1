#pragma once
// Everything that depends on the GTK or WebKitGTK version, in one place. Shell-internal.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Response objects for private schemes (status, headers) need 2.36; the asynchronous
// decide-destination contract needs 2.40.
static_assert(WEBKIT_CHECK_VERSION(2, 40, 0), "WebKitGTK 2.40 or newer is required");

namespace shell::compat {

// The 4.x API takes a file URI where the 6.0 API takes a path.
inline void set_download_destination(WebKitDownload* download, const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

inline std::optional<std::filesystem::path> download_destination(WebKitDownload* download) {
  const gchar* uri = webkit_download_get_destination(download);
  if (uri == nullptr) return std::nullopt;
  gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
  if (path == nullptr) return std::filesystem::path(uri);
  std::filesystem::path result(path);
  g_free(path);
  return result;
}

// The X11 window id of a realized toplevel; none on other windowing systems.
inline std::optional<std::uintptr_t> x11_window_id(GtkWidget* toplevel) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) {
    return static_cast<std::uintptr_t>(gdk_x11_window_get_xid(window));
  }
#else
  (void)toplevel;
#endif
  return std::nullopt;
}

}  // namespace shell::compat
