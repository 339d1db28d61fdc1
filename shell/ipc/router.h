// Shell-internal: where a call goes once the bridge has read it. GTK-free, so that the routing
// can be tested without a window.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/acl/authority.h"
#include "shell/app/app.h"
#include "shell/ipc/command_call.h"

namespace shell::detail {

// The shell's answer to a name that passed the access check but that nothing handles.
[[nodiscard]] std::string not_found_text(std::string_view command);

// Checks the call against the application's access authority; a refusal is the authority's
// text. A call that passes goes to the shell core's commands ("core:..."), a plug-in's commands
// ("plugin:..."), or else the program's command handler; a name none of them handles is
// rejected with not_found_text. An exception from a handler becomes a rejection. Every call is
// answered exactly once, now or later through `responder`. Main thread.
void route_call(const AppHandle& app, std::string command, nlohmann::json args, const CallContext& caller,
                Responder responder);

// The shell core's commands offered to pages: "core:app|version", "core:app|name",
// "core:window|inner_size", "core:window|title". False when the name is none of them. Main thread.
[[nodiscard]] bool run_core_command(CommandCall& call);

// The plug-ins' commands offered to pages. False when the name is none of them. Main thread.
[[nodiscard]] bool run_plugin_command(CommandCall& call);

}  // namespace shell::detail
