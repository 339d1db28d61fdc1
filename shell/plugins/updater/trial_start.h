// Asking the machine whether a release starts here, before it takes the program's place.
// Internal to the updater.
//
// Reading a package (elf_program.h) tells what it asks of the machine, not whether the machine
// has it: a library it needs, a newer C library's symbol versions, an interpreter that is some
// other program. Only the kernel and the dynamic loader know, so the release is started once,
// the way the program itself would be started after the restart, in the program's trial mode
// (trial_answer.h): with every symbol bound at load (LD_BIND_NOW), without a display, with
// HOME and the XDG folders pointing nowhere, stdin from /dev/null, in a process group of its
// own that is killed whole when it ends or runs out of time. It passes only when it wrote
// exactly the answer line for the nonce chosen here to stdout, and nothing else, and exited 0.
//
// Thread-safety: no shared state. Blocks the calling thread for up to the time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace updater {

// How the program was started: what the kernel executed and with which arguments. Started
// through a dynamic loader ("ld.so [options] program args"), `file` is the loader and
// `program_argument` the index of the argument that names the program's file.
struct Launch {
  std::filesystem::path file = {};
  std::vector<std::string> arguments = {};  // argv, argv[0] included
  std::optional<std::size_t> program_argument = {};
};

// Long enough for a loaded machine to map and bind a program of the program's size; a release
// that has not answered by then would not have started in any useful sense.
inline constexpr std::chrono::seconds kTrialTimeLimit{5};

// Nothing when `release`, started as `launch` starts the program (with `release` in the
// program's place), answers the trial. Otherwise a text naming what the trial met, for example
// "it exited with status 127: \"...error while loading shared libraries...\"", "it was ended by
// signal 11 (SIGSEGV)" or "it did not answer within 5 seconds". What the release wrote to
// stderr is quoted (bounded, and made fit for one line as encoding::line_text makes it).
[[nodiscard]] std::expected<void, std::string> trial_start(const std::filesystem::path& release, const Launch& launch,
                                                           std::chrono::milliseconds limit = kTrialTimeLimit);

}  // namespace updater
