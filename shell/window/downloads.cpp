// Downloads: the window that started a download decides where it goes (and whether it goes at
// all) through its download handler, and hears when it has finished.

#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

#include "shell/window/web_engine.h"
#include "shell/window/webkit_compat.h"
#include "shell/window/window_impl.h"

namespace shell::detail {

namespace {

constexpr const char* kFailedKey = "shell-download-failed";

std::filesystem::path download_folder() {
  if (const char* env = std::getenv("XDG_DOWNLOAD_DIR"); env != nullptr && env[0] == '/') return env;
  if (const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// The server's name for the file must not lead out of the download folder.
std::string safe_file_name(const gchar* suggested) {
  std::string name = std::filesystem::path(suggested != nullptr ? suggested : "").filename().string();
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

// "name.ext", else "name (1).ext", "name (2).ext", ...: a download never fails or overwrites
// because an earlier one had the same name.
std::filesystem::path unused_path(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path candidate = folder / name;
  std::error_code error;
  const std::filesystem::path stem = std::filesystem::path(name).stem();
  const std::filesystem::path extension = std::filesystem::path(name).extension();
  for (int n = 1; std::filesystem::exists(candidate, error) && n < 10000; ++n) {
    candidate = folder / (stem.string() + " (" + std::to_string(n) + ")" + extension.string());
  }
  return candidate;
}

std::optional<url::Url> download_url(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::Url::parse(uri);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool call_handler(const DownloadHandler& handler, DownloadEvent& event) {
  try {
    return handler(event);
  } catch (const std::bad_alloc&) {
    std::terminate();  // out of memory ends the process at once; it is no answer of the handler
  } catch (...) {
    return false;
  }
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::filesystem::path folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  const std::filesystem::path proposed = unused_path(folder, safe_file_name(suggested));

  WindowImpl* window = WindowImpl::of(webkit_download_get_web_view(download));
  auto url = download_url(download);
  if (window == nullptr || !window->download_handler || !url) {
    compat::set_download_destination(download, proposed);
    return TRUE;
  }
  DownloadHandler handler = window->download_handler;  // the call may close the window
  DownloadEvent event = DownloadRequested{std::move(*url), proposed};
  if (!call_handler(handler, event)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const auto& destination = std::get<DownloadRequested>(event).destination;
  if (destination.has_parent_path()) g_mkdir_with_parents(destination.parent_path().c_str(), 0755);
  compat::set_download_destination(download, destination);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
}

void on_finished(WebKitDownload* download, gpointer) {
  WindowImpl* window = WindowImpl::of(webkit_download_get_web_view(download));
  auto url = download_url(download);
  if (window == nullptr || !window->download_handler || !url) return;
  DownloadHandler handler = window->download_handler;
  const bool failed = g_object_get_data(G_OBJECT(download), kFailedKey) != nullptr;
  DownloadEvent event = DownloadFinished{std::move(*url), compat::download_destination(download), !failed};
  (void)call_handler(handler, event);
}

}  // namespace

void watch_download(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace shell::detail
