#include "shell/ipc/page_scripts.h"
#include "shell/ipc/router.h"

namespace shell::detail {

bool run_plugin_command(CommandCall& call) {
  // The dialog plug-in's page script sends alert() and confirm() here. This shell shows no
  // message dialogs on a page's behalf, so the command exists only to say so; the program's
  // access data grants it to no page in any case.
  if (call.command == kDialogMessageCommand) {
    (void)call.responder.reject("the dialog plug-in's message command is not available in this build");
    return true;
  }
  return false;
}

}  // namespace shell::detail
