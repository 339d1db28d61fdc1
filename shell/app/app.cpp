#include "shell/app/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <linux/close_range.h>
#include <set>
#include <system_error>

#include "base/posix/own_arguments.h"
#include "shell/app/app_core.h"
#include "shell/window/user_folders.h"
#include "shell/window/web_engine.h"
#include "shell/window/window_impl.h"

namespace shell {

namespace {

constexpr std::size_t kWorkerThreads = 4;

std::string_view code_name(BuildErrorCode code) {
  switch (code) {
    case BuildErrorCode::no_display: return "NoDisplay";
    case BuildErrorCode::unsupported_setting: return "UnsupportedSetting";
    case BuildErrorCode::plugin_failed: return "PluginFailed";
    case BuildErrorCode::duplicate_plugin: return "DuplicatePlugin";
  }
  return "Unknown";
}

std::optional<std::string> unsupported_setting(const AppSettings& settings) {
  if (settings.configured_windows != 0) return "windows in the settings";
  if (settings.content_security_policy) return "a content-security policy";
  if (settings.freeze_prototype) return "prototype freezing";
  if (settings.with_global_page_api) return "a global page-side API object";
  if (settings.dev_url) return "a development address";
  return std::nullopt;
}

std::filesystem::path resolve_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("/proc/self/exe") : path;
}

[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  // Worker threads may still be running tasks, so no static destructors run: the process ends.
  _exit(code);
}

[[noreturn]] void exec_self(const detail::AppCore& core) {
  std::vector<char*> argv;
  std::vector<std::string> arguments = core.arguments;
  if (arguments.empty()) arguments.push_back(core.executable.string());
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // Nothing of this process (display connection, web engine sockets) may leak into the next.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execv(core.executable.c_str(), argv.data());
  std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
  end_process(1);
}

gboolean run_setup(gpointer data) noexcept {
  auto& core = *static_cast<detail::AppCore*>(data);
  auto setup = std::move(core.setup);
  if (setup) {
    SetupResult result;
    try {
      result = setup(AppHandle(core.shared_from_this()));
    } catch (const std::bad_alloc&) {
      std::terminate();  // out of memory ends the process at once; it is no failure of the setup
    } catch (const std::exception& e) {
      result = std::unexpected(std::string(e.what()));
    }
    if (!result) {
      std::fprintf(stderr, "error while running setup step: %s\n", result.error().c_str());
      end_process(101);
    }
  }
  if (core.on_event) core.on_event(RunEvent::ready);
  return G_SOURCE_REMOVE;
}

// The end-of-run work, from whichever event loop runs when the run ends: App::run's own, or one
// that a dialog runs inside it (a print dialog, a modal dialog's run, a nested gtk_main), which
// may not return before the user answers it. The process ends here, so nothing on the stack
// below, the dialog's loop included, runs again.
[[noreturn]] void end_run(detail::AppCore& core) {
  if (core.engine) core.engine->downloads().abandon();  // whether the run ends or restarts
  {
    std::lock_guard lock(core.post_mutex);
    core.accepting_posts = false;
  }
  if (core.on_event) core.on_event(RunEvent::exit);
  AppHandle handle(core.shared_from_this());
  for (auto& plugin : core.plugins) plugin->on_exit(handle);
  if (core.restart_requested) exec_self(core);
  end_process(core.exit_code);
}

// SIGTERM (logout, shutdown, `kill`), SIGINT (Ctrl+C) and SIGHUP (the terminal closed) ask the
// program to end. Once a window exists, each is a close of every window, the user's close: the
// plug-ins' end-of-run work (the window's state) is done, and the process ends with the loop's
// exit code. A signal while every window is closing changes nothing, as a second click on the
// close button does not: the close under way ends the program within its grace. GLib's own
// handler only notes the signal; this runs on the main thread like any other event, in a
// dialog's own loop too.
gboolean on_end_signal(gpointer data) noexcept {
  auto& core = *static_cast<detail::AppCore*>(data);
  if (core.windows.empty()) {
    core.quit_loop();
    return G_SOURCE_CONTINUE;
  }
  std::vector<std::shared_ptr<detail::WindowImpl>> open;  // a close may change the table
  for (const auto& [label, window] : core.windows) open.push_back(window);
  for (const auto& window : open) detail::request_close(*window);
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::string to_string(const BuildError& error) {
  std::string text(code_name(error.code));
  if (!error.detail.empty()) {
    text += "(\"";
    text += error.detail;
    text += "\")";
  }
  return text;
}

namespace detail {

AppCore::AppCore() = default;
AppCore::~AppCore() = default;

void AppCore::quit_loop() {
  if (!loop_running) return;
  loop_running = false;
  // Not gtk_main_quit: App::run's loop cannot return while a dialog's loop runs inside it.
  g_idle_add_full(
      G_PRIORITY_HIGH, [](gpointer data) noexcept -> gboolean { end_run(*static_cast<AppCore*>(data)); }, this,
      nullptr);
}

// Not before the first window: until then there is nothing to save, and a signal that waits
// for a blocked main thread (the setup step's reachability probe, say) would only delay the end
// and then build a window to close it. The handlers are in place from here on, before the window
// is made, so that no signal after the window exists is lost or ends the process unsaved. The
// sources stay until the process ends, so that a signal during the end-of-run work cannot cut
// it short. The core outlives them: App::run never returns.
void AppCore::watch_end_signals() {
  if (watching_end_signals) return;
  watching_end_signals = true;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(number, on_end_signal, this);
}

void AppCore::forget_window(const std::string& label) {
  auto it = windows.find(label);
  if (it == windows.end()) return;
  auto keep = std::move(it->second);  // dies after the map no longer names it
  windows.erase(it);
  if (windows.empty()) quit_loop();
}

}  // namespace detail

// AppHandle ---------------------------------------------------------------------------------

StateRegistry& AppHandle::registry() const { return *core_->state; }

bool AppHandle::post(std::function<void()> task) const {
  using Task = std::function<void()>;
  std::lock_guard lock(core_->post_mutex);
  if (!core_->accepting_posts) return false;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        auto& queued = *static_cast<Task*>(data);
        if (queued) queued();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) noexcept { delete static_cast<Task*>(data); });
  return true;
}

void AppHandle::spawn(std::function<void()> task) const { (void)core_->pool->submit(std::move(task)); }

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  if (!core_->on_main_thread()) return std::nullopt;
  auto it = core_->windows.find(label);
  if (it == core_->windows.end() || !it->second->usable()) return std::nullopt;
  return Window(it->second, it->first);
}

void AppHandle::restart() const {
  auto request = [core = core_] {
    core->restart_requested = true;
    core->quit_loop();
  };
  // On the main thread the request is made at once, so that it rests on the state the caller
  // has just seen: a posted request would let a window close in between.
  if (core_->on_main_thread() && core_->loop_running) {
    request();
    return;
  }
  (void)post(std::move(request));
}

const AppSettings& AppHandle::settings() const { return core_->settings; }
const PackageDescription& AppHandle::package() const { return core_->package; }
AccessAuthority& AppHandle::access() const { return core_->access; }

// App -----------------------------------------------------------------------------------------

App::~App() = default;

void App::run(std::function<void(RunEvent)> on_event) && {
  std::shared_ptr<detail::AppCore> core = std::move(core_);
  if (!core->on_main_thread()) {
    std::fprintf(stderr, "the event loop must run on the thread that built the application\n");
    std::abort();
  }
  core->on_event = std::move(on_event);
  g_idle_add_full(G_PRIORITY_HIGH, run_setup, core.get(), nullptr);
  core->loop_running = true;
  gtk_main();
  // Only a gtk_main_quit from outside the shell gets here; the run ends as it would by itself.
  core->loop_running = false;
  end_run(*core);
}

// Builder -------------------------------------------------------------------------------------

Builder::Builder() : state_(std::make_unique<StateRegistry>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

void Builder::add_plugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
void Builder::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
void Builder::set_setup(std::function<SetupResult(AppHandle)> setup) { setup_ = std::move(setup); }

std::expected<App, BuildError> Builder::build(GeneratedContext context) && {
  if (auto what = unsupported_setting(context.settings)) {
    return std::unexpected(BuildError{BuildErrorCode::unsupported_setting, *what});
  }
  std::set<std::string_view> names;
  for (const auto& plugin : plugins_) {
    if (!names.insert(plugin->name()).second) {
      return std::unexpected(BuildError{BuildErrorCode::duplicate_plugin, std::string(plugin->name())});
    }
  }
  detail::ignore_invalid_user_folders();
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(BuildError{BuildErrorCode::no_display, "cannot open the display"});
  }

  auto core = std::make_shared<detail::AppCore>();
  core->main_thread = std::this_thread::get_id();
  core->state = std::move(state_);
  core->plugins = std::move(plugins_);
  core->command_handler = std::move(command_handler_);
  core->setup = std::move(setup_);
  core->settings = std::move(context.settings);
  core->package = std::move(context.package);
  core->access = std::move(context.access);
  core->assets = std::move(context.asset_table);
  core->window_icon = context.window_icon;
  core->executable = resolve_executable();
  core->arguments = posix::own_arguments();
  core->pool = std::make_unique<detail::ThreadPool>(kWorkerThreads);

  AppHandle handle(core);
  for (auto& plugin : core->plugins) {
    if (auto result = plugin->initialize(handle); !result) {
      std::string detail(plugin->name());
      detail += ": ";
      detail += result.error();
      return std::unexpected(BuildError{BuildErrorCode::plugin_failed, std::move(detail)});
    }
  }
  return App(std::move(core));
}

}  // namespace shell
