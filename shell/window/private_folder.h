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
  // Empty unless the folder was found open to other users and could not be narrowed: the
  // system's reason.
  std::string not_private;
};

// Makes `folder` a directory that only its owner may enter: a missing one is created (missing
// parents too) with mode 0700; an existing one that is the user's own and open to others is
// narrowed to its owner's bits. Only this folder's mode is changed, never a parent's. A symbolic
// link is followed (a data folder linked to another folder of the user's is legitimate), and
// what is changed is the directory opened through it, checked to be a directory of the user's.
// The error, when the folder cannot be used as a directory at all, names it and the reason.
[[nodiscard]] std::expected<PrivateFolder, std::string> prepare_private_folder(const std::filesystem::path& folder);

}  // namespace shell::detail
