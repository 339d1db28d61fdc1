// Whether a package can be an executable of the machine this program runs on. Internal to the
// updater.
//
// A release takes the running executable's place, so it has to be an ELF file of the same class
// (32 or 64 bit), byte order and machine as the running executable, of type executable or
// shared object (position-independent executables are the latter). Only the ELF header is
// read: a signature vouches for what follows it, but not that the release was built for this
// machine, and a script or a foreign executable in the program's place would never start again.
//
// Thread-safety: plain values and functions without shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace updater {

// What an ELF header says about the machine its file is for.
struct ElfIdentity {
  std::uint8_t elf_class = 0;   // ELFCLASS32 or ELFCLASS64
  std::uint8_t byte_order = 0;  // ELFDATA2LSB or ELFDATA2MSB
  std::uint16_t machine = 0;    // EM_X86_64, EM_AARCH64, ...

  friend bool operator==(const ElfIdentity&, const ElfIdentity&) = default;
};

// The identity of the running executable, read from the header of /proc/self/exe. The error
// says why it could not be read.
[[nodiscard]] std::expected<ElfIdentity, std::string> running_identity();

// Nothing when `file` starts with the ELF header of an executable or shared object for
// `machine`; otherwise a text naming the first thing that is wrong, for example
// "it is not an ELF file" or "it is built for AArch64, this machine is x86-64".
[[nodiscard]] std::expected<void, std::string> check_executable(std::span<const std::uint8_t> file,
                                                                const ElfIdentity& machine);

}  // namespace updater
