/*
 * Cleans the XDG folder variables in place so GLib and the engine's processes never see relative
 * folders: single-folder variables that are not absolute are unset, and the two lists are filtered
 * down to their absolute entries.
 */
#include "shell/window/user_folders.h"

#include <cstdlib>
#include <ranges>
#include <string>
#include <string_view>

namespace shell::detail {

void ignore_invalid_user_folders() {
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    // An empty value is unset too, since its first character is the terminator, not '/'.
    if (const char* value = std::getenv(name); value != nullptr && value[0] != '/') ::unsetenv(name);
  }
  // The lists keep their absolute entries, in their order; a list left with none says nothing.
  for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    std::string kept;
    // "/usr/share::rel:/opt" splits into "/usr/share", "", "rel" and "/opt", and keeps
    // "/usr/share:/opt".
    for (const auto entry : std::views::split(std::string_view(value), ':')) {
      const std::string_view folder(entry.begin(), entry.end());
      if (!folder.starts_with('/')) continue;
      if (!kept.empty()) kept += ':';
      kept += folder;
    }
    // The variable is only rewritten when an entry was dropped.
    if (kept.empty()) {
      ::unsetenv(name);
    } else if (kept != value) {
      ::setenv(name, kept.c_str(), 1);
    }
  }
}

}  // namespace shell::detail
