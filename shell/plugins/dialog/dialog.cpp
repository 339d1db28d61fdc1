#include "shell/plugins/dialog/dialog.h"

#include <gtk/gtk.h>

#include <system_error>
#include <thread>
#include <utility>

#include "shell/window/window_impl.h"

namespace shell {

namespace {

// What the open dialog carries until it is answered or destroyed (freed by destroy-notify).
struct PendingAnswer {
  DialogAnswerHandler handler;
  bool custom = false;
  std::string confirm_label;
  std::string cancel_label;
};

DialogAnswer answer_for(const PendingAnswer& pending, gint response) {
  switch (response) {
    case GTK_RESPONSE_OK:
      if (pending.custom) return ButtonLabel{pending.confirm_label};
      return StandardAnswer::ok;
    case GTK_RESPONSE_CANCEL:
      if (pending.custom) return ButtonLabel{pending.cancel_label};
      return StandardAnswer::cancel;
    case GTK_RESPONSE_YES: return StandardAnswer::yes;
    case GTK_RESPONSE_NO: return StandardAnswer::no;
    default: return DialogClosed{};  // GTK_RESPONSE_DELETE_EVENT: close control or Escape
  }
}

// The answer goes to the handler on a thread of its own, so that whatever the handler does
// (even waiting) never holds up the main thread.
void deliver(DialogAnswerHandler handler, DialogAnswer answer) {
  if (!handler) return;
  try {
    std::thread([handler = std::move(handler), answer = std::move(answer)]() mutable {
      handler(std::move(answer));
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the answer is dropped with the handler, as if never given.
  }
}

void on_response(GtkDialog* dialog, gint response, gpointer data) noexcept {
  auto* pending = static_cast<PendingAnswer*>(data);
  DialogAnswer answer = answer_for(*pending, response);
  DialogAnswerHandler handler = std::exchange(pending->handler, nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending` through the destroy-notify
  deliver(std::move(handler), std::move(answer));
}

// The native window of the parent, looked up by label when the dialog opens; none when the
// window is gone or closing (then the dialog is for nothing). Null inside when the window has no
// native handle: the dialog then opens without a parent.
std::optional<GtkWindow*> parent_window(const AppHandle& app, const std::string& label) {
  auto window = app.get_window(label);
  if (!window) return std::nullopt;
  auto impl = window->lock();
  if (!impl) return std::nullopt;
  if (!window->native_handle()) return nullptr;
  return impl->window;
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const noexcept override { return "dialog"; }
};

}  // namespace

MessageDialog::MessageDialog(AppHandle app, std::string message)
    : app_(std::move(app)), title_(app_.package().name), message_(std::move(message)) {}

MessageDialog& MessageDialog::title(std::string title) {
  title_ = std::move(title);
  return *this;
}

MessageDialog& MessageDialog::parent(std::string window_label) {
  parent_ = std::move(window_label);
  return *this;
}

MessageDialog& MessageDialog::buttons(std::string confirm_label, std::string cancel_label) {
  labels_ = Labels{std::move(confirm_label), std::move(cancel_label)};
  return *this;
}

void MessageDialog::show(DialogAnswerHandler handler) && {
  auto pending = std::make_unique<PendingAnswer>();
  pending->handler = std::move(handler);
  if (labels_) {
    pending->custom = true;
    pending->confirm_label = std::move(labels_->confirm);
    pending->cancel_label = std::move(labels_->cancel);
  }
  // A closure that is never run (the loop has ended) takes the handler with it.
  (void)app_.post([app = app_, parent_label = std::move(parent_), title = std::move(title_),
                   message = std::move(message_),
                   pending = std::shared_ptr<PendingAnswer>(std::move(pending))]() mutable {
    // Looked up here, on the main thread where windows close, and nowhere earlier: a parent that
    // has begun to close since the dialog was built leaves the dialog for nothing, and its
    // handler goes with this closure.
    GtkWindow* parent = nullptr;
    if (parent_label) {
      auto found = parent_window(app, *parent_label);
      if (!found) return;
      parent = *found;
    }
    const auto flags = parent != nullptr ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
                                         : GtkDialogFlags(0);
    GtkWidget* dialog = gtk_message_dialog_new(parent, flags, GTK_MESSAGE_INFO,
                                               pending->custom ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s",
                                               message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    if (pending->custom) {
      // Labels are shown as given: an underscore in one is a character, not a mnemonic.
      GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), pending->cancel_label.c_str(), GTK_RESPONSE_CANCEL);
      gtk_button_set_use_underline(GTK_BUTTON(cancel), FALSE);
      GtkWidget* confirm = gtk_dialog_add_button(GTK_DIALOG(dialog), pending->confirm_label.c_str(), GTK_RESPONSE_OK);
      gtk_button_set_use_underline(GTK_BUTTON(confirm), FALSE);
    }
    auto* state = new PendingAnswer(std::move(*pending));
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), state,
                          [](gpointer data, GClosure*) noexcept { delete static_cast<PendingAnswer*>(data); },
                          GConnectFlags(0));
    gtk_widget_show(dialog);
  });
}

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace shell
