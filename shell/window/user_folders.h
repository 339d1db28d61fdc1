// The user's folders as the environment names them. Internal to the shell.
#pragma once

namespace shell::detail {

// Removes from the environment every XDG base folder (XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_STATE_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR) that is not an absolute path (empty,
// "rel-data", "~/data"), and the entries of XDG_DATA_DIRS and XDG_CONFIG_DIRS that are not. Such
// a value would be taken against the working folder, so the user's sign-in, window state and
// Downloads folder would change with the folder the program was started from; the XDG rules call
// it invalid, to be ignored, so that the defaults under $HOME hold.
// After this, GLib's answer is the one for the whole process and for the engine's processes,
// which inherit the environment. Called before anything asks GLib for these folders (GLib keeps
// its first answer) and before any other thread runs, since it changes the environment.
void ignore_invalid_user_folders();

}  // namespace shell::detail
