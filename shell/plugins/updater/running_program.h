// Which file the running program is, and how it was started. Internal to the updater.
//
// An update may write no file but the program's own. What /proc/self/exe names is what the
// kernel executed, and that is the dynamic loader when the program was started through one
// ("<bundle>/ld-linux-x86-64.so.2 <bundle>/velarind", as portable bundles do): the program's
// own file is the one whose mapping holds the program's code, which the kernel names in
// /proc/self/maps with its device and inode.
//
// Thread-safety: no shared state; callable from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "shell/plugins/updater/trial_start.h"

namespace updater {

struct RunningProgram {
  // The path the program's file had when the program started.
  std::filesystem::path file = {};
  // The path no longer names the file the program runs from: it was replaced or removed since.
  bool replaced = false;
  // How the program was started, so that a release can be started the same way.
  Launch launch = {};
};

// The running program as the kernel describes it. The error says what could not be found out,
// for example that the program was started through a loader whose arguments do not name it.
[[nodiscard]] std::expected<RunningProgram, std::string> running_program();

}  // namespace updater
