#pragma once
// The update-ready prompt: "Update ready" over window `main`, with "Restart to update" and
// "Later". Only the confirm button restarts; "Later", any other answer and closing the dialog
// leave the program running, and the new version starts with the next start.

#include <string>

#include "shell/app/app.h"
#include "shell/plugins/dialog/dialog.h"

namespace updates {

inline constexpr std::string_view kRestartLabel = "Restart to update";
inline constexpr std::string_view kLaterLabel = "Later";

// Any thread. Has the prompt for `version` shown over window `main` and returns at once, without
// waiting for the main thread or the answer. Silent when, at the moment the dialog would open,
// there is no window `main` or it has begun to close, and when the dialog cannot be shown.
void show_restart_prompt(const shell::AppHandle& app, const std::string& version);

// Whether an answer of the prompt asks for the restart: the standard OK or Yes, or the button
// labelled "Restart to update".
[[nodiscard]] bool is_restart_answer(const shell::DialogAnswer& answer);

// The answer handler, on the dialog's answer thread: restarts the application on a yes, unless
// window `main` has begun to close by the time the restart would be asked for (on the main
// thread); then the program ends as closed, and the new version starts with the next start.
void await_restart_answer(shell::AppHandle app, shell::DialogAnswer answer);

}  // namespace updates
