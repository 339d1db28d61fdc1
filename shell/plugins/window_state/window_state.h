#pragma once
// The window-state plug-in ("window-state"): restores each window's size, position and
// maximized state when it is built, and saves them at the end of the run (also before a
// restart) in ".window-state.json" in the per-user data folder named after the identifier.
// A missing, unreadable or corrupt file, or anything at its path that is not a regular file,
// means defaults. A saved window that lies wholly on the monitors' work areas is restored as
// saved; any other is fitted to the work area of the monitor it overlaps most (or the primary
// one), never below the window's minimum size, and moved to lie wholly inside it.

#include <memory>

#include "shell/app/plugin.h"

namespace shell {

[[nodiscard]] std::unique_ptr<Plugin> make_window_state_plugin();

}  // namespace shell
