// Temporary files written beside their target and then renamed over it, and the removal of the
// ones a killed writer left behind. `replace_file` is the whole rule; the two parts below it are
// its steps, open to tests that play another instance.
//
// A writer holds a lock (flock) on its temporary file for as long as the file is open. The lock
// goes with the process, so a temporary that nobody holds a lock on belongs to a writer that is
// gone; one that is locked may be another running instance's work in progress and is never
// touched. Writers take a shared lock and the clean-up an exclusive one: a writer can then hand
// its lock on to a read-only descriptor of its own without a moment unlocked.
//
// Thread-safety: no shared state; callable from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/posix/unique_fd.h"

namespace posix {

// The points between the steps of `replace_file`, in order.
enum class ReplaceStep {
  temp_file_created,
  written,
  flushed,  // contents and mode are on disk
  renamed,  // the target now names the new file
  folder_flushed,
};

struct ReplaceOptions {
  // The temporaries' names in the target's folder: this followed by six letters and digits.
  std::string_view temp_stem;
  mode_t mode = 0600;  // the new file's, whatever the umask
  // Called after each step on the writing thread with the temporary's path; none when null.
  void (*after_step)(ReplaceStep step, const std::filesystem::path& temp) = nullptr;
  // The last word on the new file, once it is flushed and before the rename: called with the
  // temporary's path while no descriptor is open for writing to it (so it can be executed), and
  // still locked. An error stops the replacement, as any failure before the rename does, and
  // becomes its error text as it is. None when empty.
  std::function<std::expected<void, std::string>(const std::filesystem::path& temp)> vet = nullptr;
};

// Replaces `target` with a file holding `bytes`, so that a reader, or the system after a crash,
// sees the old file or the new one whole, never a part of one.
//
// The bytes go to a new temporary beside the target (same file system, so the rename is atomic),
// created locked. First the unlocked temporaries of the same stem that killed writers left are
// removed (a locked one is another running instance's and stays). The temporary is written,
// given its mode, flushed to disk, vetted, and renamed over the target while still locked, so that no
// other instance's clean-up takes it for a leftover; then the folder is flushed, so that the
// rename survives a crash too. On any failure before the rename the temporary is removed and the
// target is untouched.
//
// The error is a display text: what failed, the file, and the system's reason as
// `os_error_text` gives it.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                                            std::span<const std::byte> bytes,
                                                            const ReplaceOptions& options);

struct LockedTempFile {
  UniqueFd fd;  // open for writing, close-on-exec; closing it gives up the lock
  std::filesystem::path path;
};

// Creates a new empty file in `folder`, named `stem` followed by six random letters and digits,
// with mode 0600, and locks it (shared) before returning it. The error is the errno value.
[[nodiscard]] std::expected<LockedTempFile, int> create_locked_temp(const std::filesystem::path& folder,
                                                                    std::string_view stem);

// Removes every regular file in `folder` named `stem` followed by six letters and digits that
// no process holds a lock on. Best effort: a file that cannot be opened, locked or removed is
// left alone. Returns how many were removed.
std::size_t remove_stale_temps(const std::filesystem::path& folder, std::string_view stem) noexcept;

}  // namespace posix
