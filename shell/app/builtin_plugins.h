#pragma once
// Registration of the dialog and updater plug-ins. Both are registered at start-up so that their
// place in the plug-in order is fixed; neither has operations yet.

#include <memory>

#include "shell/app/plugin.h"

namespace shell {

[[nodiscard]] std::unique_ptr<Plugin> make_dialog_plugin();
[[nodiscard]] std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace shell
