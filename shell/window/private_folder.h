#pragma once
// Shell-internal: the per-user folders that the web engine keeps website data and its cache in.
// They hold what the signed-in user's pages stored and what the web application answered, so
// only that user may enter them; and one that cannot be used is reported by name before the
// engine is given it, because the engine itself says nothing useful about it.

#include <expected>
#include <filesystem>
#include <string>

namespace shell::detail {

struct PrivateFolder {
  // Empty when files can be created in the folder; otherwise the system's reason why not.
  std::string unwritable;
  // Empty when only the user can enter the folder. Otherwise why not, as a clause to follow
  // "the folder is not private: ": it belongs to another user (who can read all of it, whatever
  // its mode), or it is open to others and could not be narrowed (the system's reason), or it
  // stayed open after it was narrowed. Nothing private may then be kept there.
  std::string not_private;
};

// Makes `folder` a directory that only its owner may enter: a missing one is created (missing
// parents too) with mode 0700; an existing one that is the user's own and open to others is
// narrowed to its owner's bits; one of another user's is left as it is and reported. Only this
// folder's mode is changed, never a parent's. A symbolic link is followed (a data folder linked
// to another folder of the user's is legitimate), and what is checked and changed is the
// directory opened through it: its owner and mode as they are once any change is made.
// The error, when the folder cannot be used as a directory at all, names it and the reason.
[[nodiscard]] std::expected<PrivateFolder, std::string> prepare_private_folder(const std::filesystem::path& folder);

}  // namespace shell::detail
