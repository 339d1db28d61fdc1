// An application core without a display or windows, for unit tests of code that takes an
// AppHandle: managed state, one worker for spawn(), and the calling thread as main thread.
// Nothing here runs the event loop, so posted closures never run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shell/app/app_core.h"
#include "shell/ipc/command_call.h"

namespace test_support {

inline shell::AppHandle make_test_app() {
  auto core = std::make_shared<shell::detail::AppCore>();
  core->main_thread = std::this_thread::get_id();
  core->state = std::make_unique<shell::StateRegistry>();
  core->pool = std::make_unique<shell::detail::ThreadPool>(1);
  return shell::AppHandle(std::move(core));
}

// Records the answers a responder gives, from any thread.
class Answers {
 public:
  shell::Responder responder() {
    return shell::Responder([this](shell::CommandAnswer answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
      threads_.push_back(std::this_thread::get_id());
      changed_.notify_all();
    });
  }

  std::vector<shell::CommandAnswer> all() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  // The first answer, waiting for it up to `timeout`.
  std::optional<shell::CommandAnswer> first(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !answers_.empty(); })) return std::nullopt;
    return answers_.front();
  }

  std::optional<std::thread::id> first_thread() const {
    std::lock_guard lock(mutex_);
    if (threads_.empty()) return std::nullopt;
    return threads_.front();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<shell::CommandAnswer> answers_;
  std::vector<std::thread::id> threads_;
};

}  // namespace test_support
