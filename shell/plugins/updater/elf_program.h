// Reading a package as the kernel's ELF loader would before it runs it. Internal to the updater.
//
// A release takes the running executable's place, and the next start of the program hands it to
// the loader. So it has to be a complete program of this machine, not merely something that
// starts like one. The reader checks:
// - an ELF file of the running executable's class (32 or 64 bit), byte order and machine, of
//   type executable or shared object, whose header has the current versions and the header and
//   program-header sizes of its class;
// - a program-header table of at most 64 KiB (the most the kernel reads) inside the file;
// - loadable segments that lie inside the file, each no larger there than in memory, whose file
//   offset and address agree within a page wherever file bytes are mapped, that end inside user
//   space, that in an executable (mapped where its addresses say) start no lower than this
//   machine lets a program map, that come in address order without overlapping, and where two
//   share a page, map it as both need;
// - an entry point inside an executable loadable segment;
// - for a program, also: the program-header table inside a loadable segment (the C library finds
//   it there through the kernel's AT_PHDR), and, when it names an interpreter, an absolute,
//   NUL-terminated path in a PT_INTERP that a loadable segment holds in memory (the dynamic
//   loader reads it there); and a program rather than a library: type executable, or a shared
//   object that names an interpreter or is marked as a position-independent executable (a static
//   PIE names none), and one that names an interpreter when it needs shared libraries.
// Where most of these fail, the kernel refuses the file or the program dies before its `main`
// (code on a page mapped without the right to run dies where it first runs there). The rest the
// kernel passes over, and the reader holds the file to the format: the header's versions and
// sizes, an absolute interpreter path (a relative one is looked for from whatever folder the
// program is started in), and segments in address order without overlap (the kernel maps them
// one over the other, so such a file has no one meaning in memory). The reader does not decide
// that the file will start: the addresses the kernel picks, the memory it can get and what the
// dynamic loader finds are decided only by starting it.
//
// The reader looks at nothing but the bytes and limits it is given; whether the interpreter a
// program names exists on this machine, and the limits themselves, are the caller's questions
// (executable_check.h).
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

// Where the kernel of this machine lets a process map memory.
struct LoaderLimits {
  std::uint64_t page_size = 0;       // the granule of every mapping
  std::uint64_t lowest_address = 0;  // the first address a mapping may start at (mmap_min_addr)
  std::uint64_t user_space_end = 0;  // the end of the addresses a process has (TASK_SIZE)
};

// What a package that reads as a program tells its loader.
struct ElfProgram {
  std::uint16_t type = 0;                  // ET_EXEC or ET_DYN
  std::optional<std::string> interpreter;  // the path its PT_INTERP names, without the NUL
};

// The identity in the ELF header at the start of `file` (the rest of the file is not read).
// The error says what is wrong, for example "it is not an ELF file".
[[nodiscard]] std::expected<ElfIdentity, std::string> read_identity(std::span<const std::uint8_t> file);

// `file` read as a program for `machine` under `limits`. The error is a text naming the first
// thing that is wrong, in the form "it is ..." or "its ...", for example "it is built for
// AArch64, this machine is x86-64" or "it has no loadable segment". Never reads outside `file`.
[[nodiscard]] std::expected<ElfProgram, std::string> read_program(std::span<const std::uint8_t> file,
                                                                  const ElfIdentity& machine,
                                                                  const LoaderLimits& limits);

// `file` read as the interpreter the kernel loads beside a program: the checks above up to the
// entry point, without those for a program only. The error is worded as read_program's.
[[nodiscard]] std::expected<void, std::string> read_interpreter(std::span<const std::uint8_t> file,
                                                                const ElfIdentity& machine,
                                                                const LoaderLimits& limits);

// `path` in double quotes as it can be shown on one line of text (encoding::line_text). A
// package's interpreter path is shown this way.
[[nodiscard]] std::string quoted_path(std::string_view path);

}  // namespace updater
