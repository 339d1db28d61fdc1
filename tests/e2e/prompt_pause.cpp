// Test-only (velarind_testkey): holds the update-ready prompt between finding window `main` and
// posting its dialog, the moment in which a close of the window must still keep the dialog
// away. With VELARIND_TEST_PROMPT_PAUSE=main_window_found, the whole process stops itself with
// SIGSTOP there; once the test has asked for the close and continued it, the prompt goes on only
// when window `main` can no longer be found, that is when the close has begun.

#include "src/main/setup.h"
#include "src/updates/restart_prompt.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

namespace {

// Whether the main thread still finds window `main`; false once the loop has ended.
bool main_window_found(const shell::AppHandle& app) {
  auto reply = std::make_shared<std::promise<bool>>();
  auto found = reply->get_future();
  if (!app.post([app, reply] { reply->set_value(app.get_window(app::kMainWindow).has_value()); })) return false;
  try {
    return found.get();
  } catch (const std::future_error&) {
    return false;
  }
}

void hold_until_closing(const shell::AppHandle& app) {
  std::raise(SIGSTOP);
  // A bound, so that a test that never closes the window sees the prompt rather than a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (main_window_found(app) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Read once, before any thread exists.
const char* const pause_point = std::getenv("VELARIND_TEST_PROMPT_PAUSE");

const bool hook_set = [] {
  if (pause_point != nullptr && std::string_view(pause_point) == "main_window_found") {
    updates::testing::set_main_window_found_hook(hold_until_closing);
  }
  return true;
}();

}  // namespace
