#pragma once
// The dialog plug-in ("dialog"): message dialogs opened on the main thread without blocking it.
//
// A MessageDialog is built on any thread and shown with `show(handler)`: the dialog is posted to
// the main thread, which opens it and returns to its event loop at once; when the user answers
// (or closes the dialog), the answer is handed to `handler` on a short-lived detached thread of
// its own, so neither the main thread nor the caller ever waits for the user. The handler owns
// what it captures; it runs at most once, and is destroyed without running when the dialog
// cannot be posted (the event loop has ended), is not opened (its owner window began to close
// first) or is destroyed unanswered (its parent closed).

#include <cstdint>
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
  // The window the dialog belongs to, by its native handle (Window::native_handle, read on the
  // main thread). A handle that names none of the application's windows means no parent.
  MessageDialog& parent(std::uintptr_t native_handle);
  // The window the dialog is for, by label. The dialog opens only if, at the moment it would
  // open on the main thread, that window can still be looked up (AppHandle::get_window: it is
  // neither closed nor closing); otherwise nothing is shown and the handler is destroyed without
  // running. Without an owner the dialog opens whatever the windows do.
  MessageDialog& owner(std::string window_label);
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
  std::optional<std::uintptr_t> parent_;
  std::optional<std::string> owner_;
  std::optional<Labels> labels_;
};

[[nodiscard]] std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace shell
