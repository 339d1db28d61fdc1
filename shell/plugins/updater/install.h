// Replacing an executable file in one atomic step. Internal to the updater: callers reach it
// through `Updater::install`, which only takes verified packages.
//
// The new bytes go to a fresh temporary file in the target's folder (same file system, so the
// rename is atomic), are flushed to disk together with mode 0755, renamed over the target, and
// the folder is flushed so that the rename itself survives a crash. Until the rename the old
// file is untouched; on any failure the temporary file is removed.
//
// The temporary, ".<name>.update-" and six letters and digits, is created locked and stays
// locked until the rename (base/posix/temp_file.h). A process killed meanwhile leaves it behind,
// unlocked; each install first removes such leftovers of its target, never a locked one that
// another running instance is still writing.
//
// Thread-safety: no shared state, apart from the test hook below.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace updater {

// The points between the steps of an install, in order.
enum class InstallStep {
  temp_file_created,
  written,
  flushed,  // contents and mode 0755 are on disk
  renamed,  // the target now names the new file
  folder_flushed,
};

// The error is a display text naming the step and the system error.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                                            std::span<const std::uint8_t> bytes);

#if defined(VELARIND_TEST_HOOKS)
namespace testing {
// Called after each step, on the installing thread, with the temporary file's path; a test can
// pause or kill the process there. Null (the default) for none.
using InstallStepHook = void (*)(InstallStep step, const std::filesystem::path& temp_file);
void set_install_step_hook(InstallStepHook hook) noexcept;
}  // namespace testing
#endif

}  // namespace updater
