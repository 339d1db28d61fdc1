// Reading a package as the kernel's ELF loader would before it runs it. Internal to the updater.
//
// A release takes the running executable's place, and the next start of the program hands it to
// the loader. So it has to be a complete program of this machine, not merely something that
// starts like one: an ELF file of the running executable's class (32 or 64 bit), byte order and
// machine, whose headers say what the loader expects of them (current versions, header and
// program-header sizes of the class), whose program-header table and loadable segments lie
// inside the file (each no larger in the file than in memory), and which is a program rather
// than a library: of type executable, or a shared object that names an interpreter or is marked
// as a position-independent executable (a static PIE names none). A plain shared library runs
// no code of its own when started, and crashes; so does a file that needs shared libraries but
// names no interpreter to load them.
//
// The reader looks at nothing but the bytes it is given; whether the interpreter it names exists
// on this machine is the caller's question (executable_check.h).
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace updater {

// What an ELF header says about the machine its file is for.
struct ElfIdentity {
  std::uint8_t elf_class = 0;   // ELFCLASS32 or ELFCLASS64
  std::uint8_t byte_order = 0;  // ELFDATA2LSB or ELFDATA2MSB
  std::uint16_t machine = 0;    // EM_X86_64, EM_AARCH64, ...

  friend bool operator==(const ElfIdentity&, const ElfIdentity&) = default;
};

// What a package that reads as a program tells its loader.
struct ElfProgram {
  std::uint16_t type = 0;                  // ET_EXEC or ET_DYN
  std::optional<std::string> interpreter;  // the path its PT_INTERP names, without the NUL
};

// The identity in the ELF header at the start of `file` (the rest of the file is not read).
// The error says what is wrong, for example "it is not an ELF file".
[[nodiscard]] std::expected<ElfIdentity, std::string> read_identity(std::span<const std::uint8_t> file);

// `file` read as a program for `machine`. The error is a text naming the first thing that is
// wrong, in the form "it is ..." or "its ...", for example "it is built for AArch64, this
// machine is x86-64" or "it has no loadable segment". Never reads outside `file`.
[[nodiscard]] std::expected<ElfProgram, std::string> read_program(std::span<const std::uint8_t> file,
                                                                  const ElfIdentity& machine);

// `path` in double quotes as it can be shown on one line of text (encoding::line_text). A
// package's interpreter path is shown this way.
[[nodiscard]] std::string quoted_path(std::string_view path);

}  // namespace updater
