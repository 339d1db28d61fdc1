#include "src/updates/restart_prompt.h"

#include <type_traits>
#include <variant>

#include "src/main/setup.h"

namespace updates {

void show_restart_prompt(const shell::AppHandle& app, const std::string& version) {
  shell::MessageDialog dialog(app, "Velarind " + version + " is ready. Restart to start using it.");
  dialog.title("Update ready");
  // Window `main` may begin to close at any moment until the dialog opens; the dialog looks it
  // up only then, so a prompt due once the close has begun is never seen.
  dialog.parent(std::string(app::kMainWindow));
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
