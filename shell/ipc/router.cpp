/*
 * Routes one command call: access check first, then a handler chosen by name prefix, then a
 * not-found rejection. Any exception becomes a rejection, except out-of-memory, which ends the
 * process.
 */
#include "shell/ipc/router.h"

#include <exception>
#include <new>
#include <utility>

#include "shell/app/app_core.h"

namespace shell::detail {

std::string not_found_text(std::string_view command) {
  std::string text = "command ";
  text += command;
  text += " not found";
  return text;
}

void route_call(const AppHandle& app, std::string command, nlohmann::json args, const CallContext& caller,
                Responder responder) {
  // A refused call never becomes a CommandCall; the authority's error text is moved straight into
  // the rejection.
  if (auto allowed = app.core()->access.check(command, caller); !allowed) {
    (void)responder.reject(std::move(allowed.error()));
    return;
  }
  CommandCall call{std::move(command), std::move(args), caller.window_label, app, std::move(responder)};
  try {
    bool handled = false;
    // The prefix alone decides the handler. "core:foo" goes only to run_core_command, which
    // returns false, so the call is rejected as not found and never reaches the program's handler.
    if (call.command.starts_with("core:")) {
      handled = run_core_command(call);
    } else if (call.command.starts_with("plugin:")) {
      handled = run_plugin_command(call);
    } else if (const auto& handler = app.core()->command_handler) {
      handled = handler(call);
    }
    // A handler that answered but still returned false has this rejection ignored, since the call
    // is already answered.
    if (!handled) (void)call.responder.reject(not_found_text(call.command));
  } catch (const std::bad_alloc&) {
    std::terminate();  // out of memory ends the process at once; it is no failure of the command
  } catch (const std::exception& error) {
    (void)call.responder.reject("command " + call.command + " failed: " + error.what());
  } catch (...) {
    (void)call.responder.reject("command " + call.command + " failed");
  }
}

}  // namespace shell::detail
