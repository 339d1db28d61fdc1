#pragma once
// The dialog plug-in ("dialog"): message dialogs opened on the main thread without blocking it.
//
// A MessageDialog is built on any thread and shown with `show(handler)`: the dialog is posted to
// the main thread, which opens it and returns to its event loop at once; when the user answers
// (or closes the dialog), the answer is handed to `handler` on a short-lived detached thread of
// its own, so neither the main thread nor the caller ever waits for the user. The handler owns
// what it captures; it runs at most once, and is destroyed without running when the dialog
// cannot be posted (the event loop has ended), is not opened (its parent window began to close
// first) or is destroyed unanswered (its parent closed).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "shell/app/app.h"
#include "shell/app/plugin.h"

namespace shell {

// The dialog's own standard buttons. A dialog with custom labels reports a ButtonLabel instead.
enum class StandardAnswer { ok, cancel, yes, no };

// A custom button, by its label.
struct ButtonLabel {
  std::string label;
  friend bool operator==(const ButtonLabel&, const ButtonLabel&) = default;
};

// Closed without a button (the window's close control, Escape).
struct DialogClosed {
  friend bool operator==(const DialogClosed&, const DialogClosed&) = default;
};

using DialogAnswer = std::variant<StandardAnswer, ButtonLabel, DialogClosed>;
using DialogAnswerHandler = std::function<void(DialogAnswer)>;

class MessageDialog {
 public:
  // An information dialog showing `message`, titled with the package description's name, with
  // one standard OK button and no parent.
  MessageDialog(AppHandle app, std::string message);

  MessageDialog& title(std::string title);
  // The window the dialog belongs to, by label, looked up on the main thread at the moment the
  // dialog would open: if that window is gone or closing by then (AppHandle::get_window finds
  // none), nothing opens and the handler is destroyed without running. Otherwise the dialog is
  // modal to it, and closes with it, when its native handle can be had; without one the dialog
  // opens on its own. Without a parent the dialog opens whatever the windows do.
  MessageDialog& parent(std::string window_label);
  // A confirm and a cancel button with these labels in place of the standard buttons; the
  // answer is then the ButtonLabel of the button pressed.
  MessageDialog& buttons(std::string confirm_label, std::string cancel_label);

  // Any thread. Shows the dialog and returns at once (see the top of this file).
  void show(DialogAnswerHandler handler) &&;

 private:
  struct Labels {
    std::string confirm;
    std::string cancel;
  };

  AppHandle app_;
  std::string title_;
  std::string message_;
  std::optional<std::string> parent_;
  std::optional<Labels> labels_;
};

[[nodiscard]] std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace shell
