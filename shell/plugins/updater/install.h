// Replacing an executable file in one atomic step. Internal to the updater: callers reach it
// through `Updater::install`, which only takes verified packages.
//
// The file is replaced as `posix::replace_file` does it (base/posix/temp_file.h), with the
// permission bits `mode` and the last word given to `vet`, which sees the complete temporary before the rename and can
// execute it: until the rename the old file is untouched, on any failure the temporary file is removed, and
// the folder is flushed so that the rename itself survives a crash. The temporary is
// ".<name>.update-" and six letters and digits; each install first removes the ones that killed
// installs of the same target left, never one that another running instance is still writing.
//
// Thread-safety: no shared state, apart from the test hook below.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include <sys/types.h>

#include "base/posix/temp_file.h"

namespace updater {

// The points between the steps of an install, in order.
using InstallStep = posix::ReplaceStep;

// The error is a display text naming the step and the system error.
[[nodiscard]] std::expected<void, std::string> replace_file(
    const std::filesystem::path& target, std::span<const std::uint8_t> bytes, ::mode_t mode,
    std::function<std::expected<void, std::string>(const std::filesystem::path& temp)> vet);

#if defined(VELARIND_TEST_HOOKS)
namespace testing {
// Called after each step, on the installing thread, with the temporary file's path; a test can
// pause or kill the process there. Null (the default) for none.
using InstallStepHook = void (*)(InstallStep step, const std::filesystem::path& temp_file);
void set_install_step_hook(InstallStepHook hook) noexcept;
}  // namespace testing
#endif

}  // namespace updater
