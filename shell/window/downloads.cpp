// Downloads: the window that started a download decides where it goes (and whether it goes at
// all) through its download handler, and hears when it has finished.

#include "shell/window/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/encoding/line_text.h"
#include "shell/window/download_name.h"
#include "shell/window/web_engine.h"
#include "shell/window/webkit_compat.h"
#include "shell/window/window_impl.h"

namespace shell::detail {

namespace {

constexpr const char* kStateKey = "shell-download";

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

// A file as the file system knows it, whatever its name is now.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::filesystem::path temporary_of(const std::filesystem::path& destination) {
  return destination.string() + std::string(downloads::kTemporarySuffix);
}

// Creates `path` empty, only if nothing at all is there yet: the file system decides, at once,
// for this program and every other.
std::optional<FileId> create_exclusively(const std::filesystem::path& path, int& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  close(fd);
  if (!known) {
    error = errno;
    unlink(path.c_str());
    return std::nullopt;
  }
  return FileId{info.st_dev, info.st_ino};
}

// A name held for one download. The engine writes its own empty file over ours (allowed to, for
// this name only) as it starts, so the file is known by every identity it had. Its temporary
// beside it is named after the final name, so whoever holds the final name holds that one too.
struct Reservation {
  std::filesystem::path path;
  std::vector<FileId> ids;
};

// Gives the name back. The final file goes only while it is still one of ours, never a file that
// someone put there after ours was gone.
void release(const Reservation& reservation) {
  if (auto id = file_id(reservation.path); id && std::ranges::find(reservation.ids, *id) != reservation.ids.end()) {
    unlink(reservation.path.c_str());
  }
  unlink(temporary_of(reservation.path).c_str());
}

struct Destination {
  std::filesystem::path path;
  std::optional<Reservation> reservation;  // none when no name could be taken
};

// "name.ext", else "name (1).ext", "name (2).ext", ...: the first one that can be taken. A
// download never fails or overwrites because another one, running or earlier, had the same
// name. When the folder cannot take a file at all, the first name is proposed unreserved, and
// the engine's own attempt says why it cannot be saved.
Destination reserve_destination(const std::filesystem::path& folder, const std::string& name) {
  const std::string stem = std::filesystem::path(name).stem().string();
  const std::string extension = std::filesystem::path(name).extension().string();
  std::filesystem::path first = folder / name;
  for (int n = 0; n <= downloads::kLastNumber; ++n) {
    const std::filesystem::path candidate =
        n == 0 ? first : folder / (stem + " (" + std::to_string(n) + ")" + extension);
    int error = 0;
    auto id = create_exclusively(candidate, error);
    if (!id) {
      if (error == EEXIST) continue;
      return {first, std::nullopt};
    }
    // A temporary left by an earlier run that was killed is a partial download: not ours to
    // overwrite. (The engine replaces an existing temporary through a hidden file of its own,
    // so the temporary cannot be held by creating it as the final name is.)
    if (file_id(temporary_of(candidate))) {
      unlink(candidate.c_str());
      continue;
    }
    return {candidate, Reservation{candidate, {*id}}};
  }
  return {first, std::nullopt};  // every number taken: the engine refuses the name that exists
}

std::optional<url::Url> download_url(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::Url::parse(uri);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// A handler that failed has not said yes.
bool call_handler(const DownloadHandler& handler, DownloadEvent& event) {
  bool accepted = false;
  return handler_answered([&] { accepted = handler(event); }) && accepted;
}

// What the program knows of one download; lives as long as the download object.
struct DownloadState {
  std::optional<Reservation> reservation;
  bool refused = false;  // turned down by the window's handler: cancelled on purpose, no failure
  bool failed = false;
};

DownloadState& state_of(WebKitDownload* download) {
  return *static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

void give_back(DownloadState& state) {
  if (state.reservation) release(*state.reservation);
  state.reservation.reset();
}

// The engine may write over the file that holds the name only when that file is ours.
void go_to(WebKitDownload* download, const DownloadState& state, const std::filesystem::path& destination) {
  webkit_download_set_allow_overwrite(download, state.reservation ? TRUE : FALSE);
  compat::set_download_destination(download, destination);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  DownloadState& state = state_of(download);
  const std::filesystem::path folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  Destination proposed = reserve_destination(folder, file_name_for(suggested, folder));
  state.reservation = std::move(proposed.reservation);

  WindowImpl* window = WindowImpl::of(webkit_download_get_web_view(download));
  auto url = download_url(download);
  if (window == nullptr || !window->download_handler || !url) {
    go_to(download, state, proposed.path);
    return TRUE;
  }
  DownloadHandler handler = window->download_handler;  // the call may close the window
  DownloadEvent event = DownloadRequested{std::move(*url), proposed.path};
  if (!call_handler(handler, event)) {
    state.refused = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  const auto& destination = std::get<DownloadRequested>(event).destination;
  if (destination != proposed.path) {
    give_back(state);  // the handler's own choice is the engine's to create, never over a file
    if (destination.has_parent_path()) g_mkdir_with_parents(destination.parent_path().c_str(), 0755);
  }
  go_to(download, state, destination);
  return TRUE;
}

// The engine has made its own file in place of ours under the name.
void on_created_destination(WebKitDownload* download, gchar*, gpointer) {
  DownloadState& state = state_of(download);
  if (!state.reservation) return;
  if (auto id = file_id(state.reservation->path)) state.reservation->ids.push_back(*id);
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

void say_unfinished(WebKitDownload* download) {
  std::fprintf(stderr, "download of %s did not finish before the program ended\n",
               encoding::line_text(failed_download_name(download)).c_str());
}

// The engine reports a failure once per download. A download that the window's handler turned
// down was cancelled on purpose and is no failure; every other one, a cancellation by the engine
// included, is said on stderr, as a browser shows it in its list of downloads. Either way the
// name is given back.
void on_failed(WebKitDownload* download, GError* error, gpointer) {
  DownloadState& state = state_of(download);
  state.failed = true;
  give_back(state);
  if (state.refused) return;
  const char* reason = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  std::fprintf(stderr, "download of %s failed: %s\n", encoding::line_text(failed_download_name(download)).c_str(),
               encoding::line_text(reason).c_str());
}

}  // namespace

void Downloads::on_finished(WebKitDownload* download, gpointer self) {
  DownloadState& state = state_of(download);
  if (!state.failed) state.reservation.reset();  // the name now holds the download itself
  WindowImpl* window = WindowImpl::of(webkit_download_get_web_view(download));
  auto url = download_url(download);
  if (window != nullptr && window->download_handler && url) {
    DownloadHandler handler = window->download_handler;
    DownloadEvent event = DownloadFinished{std::move(*url), compat::download_destination(download), !state.failed};
    (void)call_handler(handler, event);
  }
  std::erase_if(static_cast<Downloads*>(self)->unfinished_,
                [download](const GObjectPtr<WebKitDownload>& entry) { return entry.get() == download; });
}

Downloads::~Downloads() {
  for (const auto& download : unfinished_) g_signal_handlers_disconnect_by_data(download.get(), this);
}

void Downloads::watch(WebKitDownload* download) {
  g_object_set_data_full(G_OBJECT(download), kStateKey, new DownloadState(),
                         [](gpointer state) { delete static_cast<DownloadState*>(state); });
  unfinished_.emplace_back(static_cast<WebKitDownload*>(g_object_ref(download)));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), this);
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), this);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), this);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), this);
}

void Downloads::abandon() {
  const auto left = std::move(unfinished_);
  unfinished_.clear();
  for (const auto& entry : left) {
    WebKitDownload* download = entry.get();
    g_signal_handlers_disconnect_by_data(download, this);
    DownloadState& state = state_of(download);
    if (state.failed) continue;  // said and given back already
    // Not cancelled through the engine: its processes may have been ended by the same signal as
    // this one, and cancelling a download whose engine is gone brings the program down. A live
    // engine stops the transfer itself when this process ends.
    give_back(state);
    say_unfinished(download);
  }
}

}  // namespace shell::detail
