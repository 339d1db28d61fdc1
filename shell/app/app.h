#pragma once
// The application: Builder -> App -> App::run, and the AppHandle that every thread, task and
// posted closure holds a copy of.
//
// Threads:
// - The thread that calls Builder::build becomes the main thread; App::run must be called on it.
//   All windows, web views and plug-in hooks live there.
// - AppHandle is cheap to copy and safe to copy and destroy on any thread. state(), try_state(),
//   manage(), post(), spawn(), restart(), settings(), package() and access() may be called from any thread;
//   get_window() only on the main thread.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "shell/app/command.h"
#include "shell/app/context.h"
#include "shell/app/managed_state.h"
#include "shell/app/plugin.h"
#include "shell/window/window.h"

namespace shell {

namespace detail {
struct AppCore;
}

// The result of a setup step; the error text ends the program (see App::run).
using SetupResult = std::expected<void, std::string>;

enum class BuildErrorCode {
  no_display,           // the windowing system cannot be opened
  unsupported_setting,  // the settings ask for something this shell does not do
  plugin_failed,        // a plug-in's initialisation failed
  duplicate_plugin,     // two plug-ins share a name
};

struct BuildError {
  BuildErrorCode code;
  std::string detail;
};

// Debug form, for example "PluginFailed(\"window-state\": ...)".
[[nodiscard]] std::string to_string(const BuildError& error);

enum class RunEvent {
  ready,  // the setup step has run
  exit,   // the run has ended (no window left, or a restart asked for); plug-in clean-up follows
};

class AppHandle {
 public:
  // The managed state of type T. Throws std::logic_error when no T was registered: that is a
  // programming error. The reference stays valid for the life of the process.
  template <class T>
  [[nodiscard]] T& state() const {
    if (T* value = try_state<T>()) return *value;
    throw std::logic_error("managed state not registered");
  }

  template <class T>
  [[nodiscard]] T* try_state() const {
    return registry().template find<T>();
  }

  // Registers managed state; false (and `args` unused) when a T is already registered.
  template <class T, class... Args>
  bool manage(Args&&... args) const {
    return registry().template emplace<T>(std::forward<Args>(args)...);
  }

  // Runs `task` on the main thread, after the current callback. False once the event loop has
  // ended: the closure is then destroyed without running.
  [[nodiscard]] bool post(std::function<void()> task) const;

  // Runs `task` on the asynchronous runtime (a small pool of worker threads). The task owns what
  // it captures; nothing waits for it, and it does not outlive the process.
  void spawn(std::function<void()> task) const;

  // The window with this label. Main thread only; none on any other thread, and none for a
  // window the user has asked to close.
  [[nodiscard]] std::optional<Window> get_window(std::string_view label) const;

  // Asks for a restart: on the main thread the event loop ends, the plug-ins' clean-up runs
  // (the window-state plug-in saves first), then the program's executable is started again with
  // its original arguments in place of this process. Returns at once; callable from any thread.
  // Called on the main thread while the loop runs, the request is made before it returns.
  void restart() const;

  [[nodiscard]] const AppSettings& settings() const;
  [[nodiscard]] const PackageDescription& package() const;
  // The application's access control, handed over in the context; thread-safe on its own.
  [[nodiscard]] AccessAuthority& access() const;

  // Shell-internal: the application's core.
  [[nodiscard]] const std::shared_ptr<detail::AppCore>& core() const noexcept { return core_; }
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) noexcept : core_(std::move(core)) {}

 private:
  [[nodiscard]] StateRegistry& registry() const;
  std::shared_ptr<detail::AppCore> core_;
};

class App {
 public:
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;
  ~App();

  [[nodiscard]] AppHandle handle() const { return AppHandle(core_); }

  // Runs the event loop on the main thread and never returns. The setup step runs once, when
  // the loop is ready; a setup error writes "error while running setup step: <error>" to
  // standard error and ends the process with code 101. When the last window has closed (or a
  // restart was asked for) the loop ends, `on_event(RunEvent::exit)` is called, the plug-ins
  // clean up, and the process ends with the loop's exit code (0) or is restarted; this happens
  // also while a dialog runs an event loop of its own, without waiting for that dialog. From the
  // moment the first window is being built, SIGTERM, SIGINT and SIGHUP close every window as the
  // user's close does; before that they keep their default action.
  [[noreturn]] void run(std::function<void(RunEvent)> on_event) &&;

 private:
  friend class Builder;
  explicit App(std::shared_ptr<detail::AppCore> core) noexcept : core_(std::move(core)) {}
  std::shared_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  // Plug-ins are initialised in the order they are added.
  void add_plugin(std::unique_ptr<Plugin> plugin);

  // Registers managed state once; false (and nothing stored) when a T is already registered.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    return state_->template emplace<T>(std::forward<Args>(args)...);
  }

  void set_command_handler(CommandHandler handler);
  void set_setup(std::function<SetupResult(AppHandle)> setup);

  // Builds the application from the context. The calling thread becomes the main thread.
  [[nodiscard]] std::expected<App, BuildError> build(GeneratedContext context) &&;

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unique_ptr<StateRegistry> state_;
  CommandHandler command_handler_;
  std::function<SetupResult(AppHandle)> setup_;
};

}  // namespace shell
