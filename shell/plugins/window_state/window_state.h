#pragma once
// The window-state plug-in ("window-state"): restores each window's size, position and
// maximized state when it is built, and saves them at the end of the run (also before a
// restart) in ".window-state.json" in the per-user data folder named after the identifier.
// A missing, unreadable or corrupt file, or anything at its path that is not a regular file,
// means defaults; a saved position that lies on no connected monitor is not applied, and a saved
// window larger than the work area of its monitor is reduced to fit it, never below the window's
// minimum size, and moved to lie wholly inside that work area.

#include <memory>

#include "shell/app/plugin.h"

namespace shell {

[[nodiscard]] std::unique_ptr<Plugin> make_window_state_plugin();

}  // namespace shell
