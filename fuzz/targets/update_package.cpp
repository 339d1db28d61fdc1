// Update packages read as programs: the reader that decides whether a signed package may take the
// running executable's place. Input: the package's bytes.
//
// Properties: the reader never reads outside the package (the sanitizers watch), and answers
// with a value or one line of text that begins "it". A package it accepts, for x86-64 or for the
// machine its own header names, has everything the loader relies on, checked again here by
// plain reading at the offsets the ELF format fixes: the header's versions and sizes, a
// program-header table inside the file, at least one loadable segment, each inside the file and
// no larger there than in memory, either type executable or type shared object with an
// interpreter or DF_1_PIE in its dynamic section, and no DT_NEEDED without an interpreter; a
// named interpreter is the absolute path before the NUL that ends the first
// PT_INTERP segment, which lies inside the file.

#include "fuzz/fuzz.h"
#include "shell/plugins/updater/elf_program.h"

#include <optional>
#include <string>

namespace {

__extension__ typedef unsigned __int128 Wide;  // no sum of two 64-bit values overflows it

// The package, read the way the ELF format describes it.
class Package {
 public:
  Package(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t size() const { return size_; }
  bool holds(Wide offset, Wide length) const { return offset + length <= size_; }
  std::uint8_t byte(std::size_t at) const {
    FUZZ_CHECK(at < size_);
    return data_[at];
  }
  // An unsigned value of `width` bytes at `at`, in the byte order of EI_DATA.
  std::uint64_t number(Wide at, std::size_t width) const {
    FUZZ_CHECK(holds(at, width));
    const bool big = data_[5] == 2;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value = value << 8 | data_[static_cast<std::size_t>(at) + (big ? i : width - 1 - i)];
    }
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Where the fields lie in each class.
struct Layout {
  std::size_t word;         // size of an address or offset
  std::size_t header_size;  // e_ehsize
  std::size_t entry_size;   // e_phentsize
  std::size_t phoff, ehsize, phentsize, phnum;
  std::size_t p_offset, p_filesz, p_memsz;
  std::size_t dyn_size;  // d_tag, then d_val, each a word
};
constexpr Layout k32{4, 52, 32, 28, 40, 42, 44, 4, 16, 20, 8};
constexpr Layout k64{8, 64, 56, 32, 52, 54, 56, 8, 32, 40, 16};

void check_accepted(const Package& p, const updater::ElfIdentity& machine, const updater::ElfProgram& program) {
  FUZZ_CHECK(p.holds(0, 16));
  FUZZ_CHECK(p.byte(0) == 0x7f && p.byte(1) == 'E' && p.byte(2) == 'L' && p.byte(3) == 'F');
  FUZZ_CHECK(p.byte(4) == machine.elf_class && p.byte(5) == machine.byte_order);
  FUZZ_CHECK(p.byte(4) == 1 || p.byte(4) == 2);
  FUZZ_CHECK(p.byte(5) == 1 || p.byte(5) == 2);
  FUZZ_CHECK(p.byte(6) == 1);  // EI_VERSION
  const Layout& l = p.byte(4) == 2 ? k64 : k32;
  FUZZ_CHECK(p.holds(0, l.header_size));
  FUZZ_CHECK(p.number(18, 2) == machine.machine);
  const std::uint64_t type = p.number(16, 2);
  FUZZ_CHECK(type == 2 || type == 3);  // ET_EXEC, ET_DYN
  FUZZ_CHECK(program.type == type);
  FUZZ_CHECK(p.number(20, 4) == 1);  // e_version
  FUZZ_CHECK(p.number(l.ehsize, 2) == l.header_size);
  FUZZ_CHECK(p.number(l.phentsize, 2) == l.entry_size);

  const std::uint64_t count = p.number(l.phnum, 2);
  const std::uint64_t table = p.number(l.phoff, l.word);
  FUZZ_CHECK(count >= 1);
  FUZZ_CHECK(p.holds(table, Wide{count} * l.entry_size));

  std::size_t loads = 0;
  std::optional<Wide> interp;   // the first PT_INTERP entry's place
  std::optional<Wide> dynamic;  // the first PT_DYNAMIC entry's place
  for (std::uint64_t i = 0; i < count; ++i) {
    const Wide entry = table + Wide{i} * l.entry_size;
    const std::uint64_t segment = p.number(entry, 4);
    if (segment == 1) {  // PT_LOAD
      ++loads;
      FUZZ_CHECK(p.holds(p.number(entry + l.p_offset, l.word), p.number(entry + l.p_filesz, l.word)));
      FUZZ_CHECK(p.number(entry + l.p_filesz, l.word) <= p.number(entry + l.p_memsz, l.word));
    }
    if (segment == 3 && !interp) interp = entry;
    if (segment == 2 && !dynamic) dynamic = entry;
  }
  FUZZ_CHECK(loads >= 1);

  FUZZ_CHECK(interp.has_value() == program.interpreter.has_value());
  if (interp) {
    const std::uint64_t offset = p.number(*interp + l.p_offset, l.word);
    const std::uint64_t size = p.number(*interp + l.p_filesz, l.word);
    FUZZ_CHECK(size >= 1 && p.holds(offset, size));
    FUZZ_CHECK(p.byte(static_cast<std::size_t>(offset + size - 1)) == 0);
    std::string path;
    for (std::uint64_t at = offset; p.byte(static_cast<std::size_t>(at)) != 0; ++at) {
      path += static_cast<char>(p.byte(static_cast<std::size_t>(at)));
    }
    FUZZ_CHECK(path == *program.interpreter);
    FUZZ_CHECK(!path.empty() && path[0] == '/');
  }

  if (!interp) {  // the kernel jumps straight into the file: a static program
    bool pie = false;
    bool needs_libraries = false;
    if (dynamic) {
      const std::uint64_t offset = p.number(*dynamic + l.p_offset, l.word);
      const std::uint64_t size = p.number(*dynamic + l.p_filesz, l.word);
      FUZZ_CHECK(p.holds(offset, size));
      for (Wide at = offset; at + l.dyn_size <= Wide{offset} + size; at += l.dyn_size) {
        const std::uint64_t tag = p.number(at, l.word);
        if (tag == 0) break;                   // DT_NULL
        if (tag == 1) needs_libraries = true;  // DT_NEEDED
        if (tag == 0x6ffffffb) {               // DT_FLAGS_1
          pie = (p.number(at + l.word, l.word) & 0x08000000) != 0;  // DF_1_PIE
        }
      }
    }
    FUZZ_CHECK(!needs_libraries);
    if (type == 3) FUZZ_CHECK(pie);  // a shared object without an interpreter: a static PIE
  }
}

void check(const Package& p, const std::uint8_t* data, std::size_t size, const updater::ElfIdentity& machine) {
  const auto program = updater::read_program({data, size}, machine);
  if (program) {
    check_accepted(p, machine, *program);
  } else {
    const std::string& error = program.error();
    FUZZ_CHECK(error.starts_with("it"));
    FUZZ_CHECK(error.find('\n') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Package package(data, size);
  check(package, data, size, {2, 1, 62});  // x86-64
  // The machine the package names itself, so that packages of every class and byte order are
  // read past the comparison with the running executable.
  if (const auto own = updater::read_identity({data, size})) check(package, data, size, *own);
  return 0;
}
