#pragma once
// Shell-internal: the state behind App and every AppHandle.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app/app.h"
#include "shell/app/thread_pool.h"

namespace shell::detail {

class WebEngine;
class WindowImpl;

struct AppCore : std::enable_shared_from_this<AppCore> {
  AppCore();
  ~AppCore();

  // Fixed at build time, read-only afterwards (safe from any thread).
  std::thread::id main_thread;
  std::unique_ptr<StateRegistry> state;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  std::function<SetupResult(AppHandle)> setup;
  AppSettings settings;
  PackageDescription package;
  AccessAuthority access;  // has its own lock
  std::shared_ptr<const AssetTable> assets;
  std::optional<WindowIcon> window_icon;
  std::filesystem::path executable;     // resolved at start: a later rename must not matter
  std::vector<std::string> arguments;   // the original argv

  // Main thread only.
  std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows;
  std::unique_ptr<WebEngine> engine;
  std::function<void(RunEvent)> on_event;  // the run's event callback, handed to App::run
  bool loop_running = false;
  bool watching_end_signals = false;
  bool restart_requested = false;
  int exit_code = 0;

  // Posting: guarded by post_mutex.
  std::mutex post_mutex;
  bool accepting_posts = true;

  std::unique_ptr<ThreadPool> pool;

  [[nodiscard]] bool on_main_thread() const noexcept { return std::this_thread::get_id() == main_thread; }

  // Main thread: ends the run (a no-op when it is not running). The end-of-run work and the
  // process's end follow on the next turn of whichever event loop runs, a dialog's own too.
  void quit_loop();
  // Main thread, before the first window exists: from now on the ending signals close the
  // windows (see app.cpp). Before, they keep their default action.
  void watch_end_signals();
  // Main thread: a window has been destroyed; the loop ends with the last one.
  void forget_window(const std::string& label);
};

}  // namespace shell::detail
