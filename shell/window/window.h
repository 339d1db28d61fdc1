#pragma once
// A window with one web view.
//
// Threads: windows are built and operated on the main thread only. A Window handle may be copied,
// moved and destroyed on any thread (it holds a weak reference), but its operations must run on
// the main thread; elsewhere they fail with WindowError::wrong_thread. From the moment the window
// is asked to close, by the user or by a signal that ends the program (it is hidden at once and
// destroyed a moment later), every operation fails with WindowError::gone.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/url/url.h"

namespace shell {

class AppHandle;

namespace detail {
class WindowImpl;
}

enum class WindowError {
  gone,               // the window has been closed
  wrong_thread,       // called off the main thread
  label_taken,        // a window with this label exists already
  invalid_address,    // the address does not make a URL
  unsupported,        // the configuration asks for something this shell does not do
  no_native_handle,   // the windowing system gives no handle of this kind
  engine_failed,      // the web engine could not be set up
};

[[nodiscard]] std::string_view to_string(WindowError error) noexcept;

// Why build_window failed: the kind, and what the system said where it had a reason (a folder of
// the web engine that cannot be used, named in `detail`).
struct BuildWindowError {
  WindowError code;
  std::string detail;
};

// "<kind>" or "<kind>: <detail>".
[[nodiscard]] std::string to_string(const BuildWindowError& error);

// A page served from the embedded asset table under the shell's local origin, e.g. "offline.html".
struct LocalPage {
  std::string path;
};

using WindowAddress = std::variant<url::Url, LocalPage>;

// What a page asked of the window it wanted to open.
struct WindowFeatures {
  bool user_gesture = false;
};

// The shell opens no second window: a new-window request is always denied, after the handler
// has had its say.
enum class NewWindowAnswer { deny };

struct DownloadRequested {
  url::Url url;
  std::filesystem::path destination;  // proposed by the shell; the handler may change it
};

struct DownloadFinished {
  url::Url url;
  std::optional<std::filesystem::path> path;
  bool success = false;
};

using DownloadEvent = std::variant<DownloadRequested, DownloadFinished>;

class Window;

// Called on the main thread with the target (parsed; "about:blank" when the page gave none).
using NewWindowHandler = std::function<NewWindowAnswer(const url::Url& target, const WindowFeatures&)>;
// Called on the main thread; false cancels a requested download (ignored for a finished one).
using DownloadHandler = std::function<bool(DownloadEvent& event)>;
// Called on the main thread, with the window, when a top-level load of a web address fails in
// the network or in TLS: the server cannot be reached, refuses the handshake or its certificate,
// breaks off, answers what cannot be read, or does not answer in time; at the first load or at
// any later one. Not for a load that another navigation or a stop replaced, that became a
// download, that the engine's policy refused, or that the server answered with an HTTP error
// (its page is shown). The engine shows no error page of its own: the handler puts the page
// in its place.
using LoadFailedHandler = std::function<void(const Window& window)>;

struct WindowConfig {
  std::string label;
  WindowAddress address;
  std::string title;
  int width = 800;   // inner size, logical pixels
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool visible = true;
  // True would have the shell take over drops on the web view; this shell does not do that, so
  // only false is accepted: drag and drop is the page's own business.
  bool drag_drop_enabled = false;
  NewWindowHandler new_window_handler;   // empty: new-window requests are simply denied
  DownloadHandler download_handler;      // empty: downloads go to the proposed destination
  LoadFailedHandler load_failed_handler;  // empty: the engine shows its own error page
};

class Window {
 public:
  [[nodiscard]] const std::string& label() const noexcept { return label_; }

  [[nodiscard]] std::expected<void, WindowError> navigate(const url::Url& address) const;
  [[nodiscard]] std::expected<void, WindowError> unminimize() const;
  [[nodiscard]] std::expected<void, WindowError> show() const;
  [[nodiscard]] std::expected<void, WindowError> set_focus() const;
  // The X11 window id; no_native_handle on other windowing systems or before the window exists
  // on screen.
  [[nodiscard]] std::expected<std::uintptr_t, WindowError> native_handle() const;
  // The web view's current address.
  [[nodiscard]] std::expected<url::Url, WindowError> url() const;

  // Shell-internal.
  Window(std::weak_ptr<detail::WindowImpl> impl, std::string label)
      : impl_(std::move(impl)), label_(std::move(label)) {}
  [[nodiscard]] std::shared_ptr<detail::WindowImpl> lock() const noexcept { return impl_.lock(); }

 private:
  std::weak_ptr<detail::WindowImpl> impl_;
  std::string label_;
};

// Builds a window and its web view and shows it when `config.visible`. Main thread only; the
// handlers in `config` are installed before the web view loads anything.
[[nodiscard]] std::expected<Window, BuildWindowError> build_window(const AppHandle& app, WindowConfig config);

}  // namespace shell
