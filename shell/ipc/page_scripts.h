// The page side of the command bridge, and the dialog plug-in's page script. Both go into every
// frame of every page at document start, the bridge first.
#pragma once

#include <string_view>

namespace shell {

// The private scheme that command calls go to: a page POSTs the JSON arguments to
// "velarind-ipc://localhost/<command, URI-component encoded>".
inline constexpr std::string_view kCommandScheme = "velarind-ipc";

// The dialog plug-in's one command; alert() and confirm() become calls of it.
inline constexpr std::string_view kDialogMessageCommand = "plugin:dialog|message";

// Defines window.__shell__.invoke(command, args) -> Promise. The promise settles once: resolved
// with the command's JSON answer, or rejected with a text (the refusal or error text as the
// shell gives it). `args` left out or null is sent as {}.
[[nodiscard]] std::string_view bridge_script() noexcept;

// Replaces window.alert and window.confirm with calls of kDialogMessageCommand. alert returns
// undefined at once, whatever becomes of the call; confirm returns the call's promise.
[[nodiscard]] std::string_view dialog_script() noexcept;

}  // namespace shell
