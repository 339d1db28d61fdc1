#include "src/updates/restart_prompt.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "src/main/setup.h"

namespace updates {

namespace {

#if defined(VELARIND_TEST_HOOKS)
std::atomic<testing::PromptHook> g_main_window_found_hook{nullptr};
void main_window_found(const shell::AppHandle& app) {
  if (auto hook = g_main_window_found_hook.load(std::memory_order_acquire)) hook(app);
}
#else
void main_window_found(const shell::AppHandle&) {}
#endif

struct MainWindowReply {
  bool exists = false;
  std::optional<std::uintptr_t> native_handle;
};

// Windows live on the main thread: ask it, and wait for the reply. None when the event loop is
// gone (then no dialog could be shown either).
std::optional<MainWindowReply> ask_main_window(const shell::AppHandle& app) {
  auto reply = std::make_shared<std::promise<MainWindowReply>>();
  auto answer = reply->get_future();
  const bool posted = app.post([app, reply] {
    MainWindowReply found;
    if (auto window = app.get_window(app::kMainWindow)) {
      found.exists = true;
      if (auto handle = window->native_handle()) found.native_handle = *handle;
    }
    reply->set_value(found);
  });
  if (!posted) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the closure was dropped unrun
  }
}

}  // namespace

#if defined(VELARIND_TEST_HOOKS)
void testing::set_main_window_found_hook(PromptHook hook) noexcept {
  g_main_window_found_hook.store(hook, std::memory_order_release);
}
#endif

void show_restart_prompt(const shell::AppHandle& app, const std::string& version) {
  const auto main_window = ask_main_window(app);
  if (!main_window || !main_window->exists) return;
  main_window_found(app);

  shell::MessageDialog dialog(app, "Velarind " + version + " is ready. Restart to start using it.");
  dialog.title("Update ready");
  // Window `main` may begin to close at any moment after the lookup: the dialog opens only if
  // it is still open then, and otherwise the prompt is never seen.
  dialog.owner(std::string(app::kMainWindow));
  if (main_window->native_handle) dialog.parent(*main_window->native_handle);
  dialog.buttons(std::string(kRestartLabel), std::string(kLaterLabel));
  std::move(dialog).show([app](shell::DialogAnswer answer) { await_restart_answer(app, std::move(answer)); });
}

bool is_restart_answer(const shell::DialogAnswer& answer) {
  return std::visit(
      [](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, shell::StandardAnswer>) {
          return value == shell::StandardAnswer::ok || value == shell::StandardAnswer::yes;
        } else if constexpr (std::is_same_v<T, shell::ButtonLabel>) {
          return value.label == kRestartLabel;
        } else {
          return false;
        }
      },
      answer);
}

void await_restart_answer(shell::AppHandle app, shell::DialogAnswer answer) {
  if (!is_restart_answer(answer)) return;
  // A close of window `main` may have begun while the answer travelled here (a dialog without
  // a parent does not hold the window back, and a closing window's dialog lives on for the
  // close's grace): then the close wins, as the user's last word. Checking and asking are one
  // step on the main thread, where a close happens, so none slips in between.
  (void)app.post([app] {
    if (app.get_window(app::kMainWindow)) app.restart();
  });
}

}  // namespace updates
