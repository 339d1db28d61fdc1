// The program's command handler: the eight commands that pages of window `main` call.
//
// The shell has checked every call against the access data before it gets here. Main thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/ipc/command_call.h"

namespace app {

// Handles (and answers, now or later) a call of one of the eight commands, named byte for
// byte: "retry", "sign_in", "push_state", "push_allow", "open_external", "open_settings",
// "sign_in_cancel", "boards_on_screen". Any other name: false, the call left unanswered for
// the shell to reject.
[[nodiscard]] bool dispatch_command(shell::CommandCall& call);

// What open_external hands to the system for the page's `url`: the normalised serialization of
// an absolute http or https URL. Otherwise the URL parser's description of the fault, or
// "only http and https open outside".
[[nodiscard]] std::expected<std::string, std::string> external_address(std::string_view text);

}  // namespace app
