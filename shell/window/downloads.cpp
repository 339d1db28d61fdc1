// Downloads: the window that started a download decides where it goes (and whether it goes at
// all) through its download handler, and hears when it has finished.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>

#include "base/encoding/line_text.h"
#include "shell/window/download_name.h"
#include "shell/window/web_engine.h"
#include "shell/window/webkit_compat.h"
#include "shell/window/window_impl.h"

namespace shell::detail {

namespace {

constexpr const char* kFailedKey = "shell-download-failed";
constexpr const char* kRefusedKey = "shell-download-refused";

std::filesystem::path download_folder() {
  if (const char* env = std::getenv("XDG_DOWNLOAD_DIR"); env != nullptr && env[0] == '/') return env;
  if (const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// The folder's own limit on the bytes of a name; the usual 255 when it does not say.
std::size_t name_max_of(const std::filesystem::path& folder) {
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// The server's name made safe and short enough that the file, its number when the name is
// taken, and the engine's temporary beside it all fit the folder: the engine refuses a name
// over the limit, and the download would be lost.
std::string file_name_for(const gchar* suggested, const std::filesystem::path& folder) {
  std::string name = downloads::shorten_file_name(downloads::safe_file_name(suggested != nullptr ? suggested : ""),
                                                  downloads::name_budget(name_max_of(folder)));
  return name.empty() ? std::string("download") : name;
}

// "name.ext", else "name (1).ext", "name (2).ext", ...: a download never fails or overwrites
// because an earlier one had the same name.
std::filesystem::path unused_path(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path candidate = folder / name;
  std::error_code error;
  const std::filesystem::path stem = std::filesystem::path(name).stem();
  const std::filesystem::path extension = std::filesystem::path(name).extension();
  for (int n = 1; std::filesystem::exists(candidate, error) && n <= downloads::kLastNumber; ++n) {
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
  const std::filesystem::path proposed = unused_path(folder, file_name_for(suggested, folder));

  WindowImpl* window = WindowImpl::of(webkit_download_get_web_view(download));
  auto url = download_url(download);
  if (window == nullptr || !window->download_handler || !url) {
    compat::set_download_destination(download, proposed);
    return TRUE;
  }
  DownloadHandler handler = window->download_handler;  // the call may close the window
  DownloadEvent event = DownloadRequested{std::move(*url), proposed};
  if (!call_handler(handler, event)) {
    g_object_set_data(G_OBJECT(download), kRefusedKey, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  }
  const auto& destination = std::get<DownloadRequested>(event).destination;
  if (destination.has_parent_path()) g_mkdir_with_parents(destination.parent_path().c_str(), 0755);
  compat::set_download_destination(download, destination);
  return TRUE;
}

// The file a failed download was going to, or, before it had one, what the server named it or
// where it came from (never the query, which may carry a token).
std::string failed_download_name(WebKitDownload* download) {
  if (auto destination = compat::download_destination(download)) return destination->string();
  WebKitURIResponse* response = webkit_download_get_response(download);
  const gchar* suggested = response != nullptr ? webkit_uri_response_get_suggested_filename(response) : nullptr;
  if (suggested != nullptr && suggested[0] != '\0') return suggested;
  auto url = download_url(download);
  if (!url) return "a download";
  return url->has_host() ? url->origin() + std::string(url->pathname()) : url->protocol();
}

// The engine reports a failure once per download. A download that the window's handler turned
// down was cancelled on purpose and is no failure; every other one, a cancellation by the engine
// included, is said on stderr, as a browser shows it in its list of downloads.
void on_failed(WebKitDownload* download, GError* error, gpointer) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  if (g_object_get_data(G_OBJECT(download), kRefusedKey) != nullptr) return;
  const char* reason = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  std::fprintf(stderr, "download of %s failed: %s\n", encoding::line_text(failed_download_name(download)).c_str(),
               encoding::line_text(reason).c_str());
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
