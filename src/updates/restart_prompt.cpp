#include "src/updates/restart_prompt.h"

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "src/main/setup.h"

namespace updates {

namespace {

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

void show_restart_prompt(const shell::AppHandle& app, const std::string& version) {
  const auto main_window = ask_main_window(app);
  if (!main_window || !main_window->exists) return;

  shell::MessageDialog dialog(app, "Velarind " + version + " is ready. Restart to start using it.");
  dialog.title("Update ready");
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
  if (is_restart_answer(answer)) app.restart();
}

}  // namespace updates
