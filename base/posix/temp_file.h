// Temporary files written beside their target and then renamed over it, and the removal of the
// ones a killed writer left behind.
//
// A writer holds an exclusive lock (flock) on its temporary file for as long as the file is
// open. The lock goes with the process, so a temporary that nobody holds a lock on belongs to a
// writer that is gone; one that is locked may be another running instance's work in progress
// and is never touched.
//
// Thread-safety: no shared state; callable from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>

#include "base/posix/unique_fd.h"

namespace posix {

struct LockedTempFile {
  UniqueFd fd;  // open for writing, close-on-exec; closing it gives up the lock
  std::filesystem::path path;
};

// Creates a new empty file in `folder`, named `stem` followed by six random letters and digits,
// with mode 0600, and locks it before returning it. The error is the errno value.
[[nodiscard]] std::expected<LockedTempFile, int> create_locked_temp(const std::filesystem::path& folder,
                                                                    std::string_view stem);

// Removes every regular file in `folder` named `stem` followed by six letters and digits that
// no process holds a lock on. Best effort: a file that cannot be opened, locked or removed is
// left alone. Returns how many were removed.
std::size_t remove_stale_temps(const std::filesystem::path& folder, std::string_view stem) noexcept;

}  // namespace posix
