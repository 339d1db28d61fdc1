// Whether a package can run as the program on the machine this program runs on. Internal to the
// updater.
//
// A signature vouches for a release's bytes, not that they were built for this machine: a
// script, a foreign executable, a library or a cut-short file in the program's place would never
// start again. The package is read as the kernel's loader would (elf_program.h), against the
// running executable's class, byte order and machine and the limits this kernel puts on where a
// process maps memory, and the interpreter it names has to be there and load as the kernel loads
// one.
//
// Thread-safety: plain values and functions without shared state. Finding the limits maps and
// unmaps single pages of this process's address space where nothing is mapped.
#pragma once

#include "shell/plugins/updater/elf_program.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace updater {

// The identity of the running executable, read from the header of /proc/self/exe. The error
// says why it could not be read.
[[nodiscard]] std::expected<ElfIdentity, std::string> running_identity();

// The limits of this kernel for this process, asked of the kernel itself: its page size, and
// the lowest and the end of the addresses at which it maps a page here. The error says why they
// could not be found.
[[nodiscard]] std::expected<LoaderLimits, std::string> loader_limits();

// Nothing when `path` names a regular file this process may execute (symbolic links followed)
// that reads as an ELF file of `machine` that the kernel can load as an interpreter under
// `limits` (read_interpreter); otherwise a text in the form "its interpreter ...", for example
// "... does not exist on this machine".
[[nodiscard]] std::expected<void, std::string> interpreter_on_this_machine(const std::string& path,
                                                                         const ElfIdentity& machine,
                                                                         const LoaderLimits& limits);

// How a package's interpreter is looked for; tests put a machine of their own in its place.
using InterpreterCheck = std::expected<void, std::string> (*)(const std::string& path, const ElfIdentity& machine,
                                                              const LoaderLimits& limits);

// Nothing when `file` reads as a program for `machine` under this kernel's loader_limits() and
// its interpreter, if it names one, passes `interpreter_exists`; otherwise a text naming the
// first thing that is wrong, for example "it is not an ELF file" or "it is built for AArch64,
// this machine is x86-64".
[[nodiscard]] std::expected<void, std::string> check_executable(
    std::span<const std::uint8_t> file, const ElfIdentity& machine,
    InterpreterCheck interpreter_exists = interpreter_on_this_machine);

}  // namespace updater
