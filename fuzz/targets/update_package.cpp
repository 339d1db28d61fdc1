// Update packages read as programs: the reader that decides whether a signed package may take the
// running executable's place, and its reading of an interpreter. Input: the package's bytes.
//
// Properties: the reader never reads outside the package (the sanitizers watch), and answers
// with a value or one line of text that begins "it". A file it accepts, for x86-64 or for the
// machine its own header names, under fixed limits, has everything the kernel's loader relies
// on, checked again here by plain reading at the offsets the ELF format fixes: the header's
// versions and sizes, a program-header table of at most 64 KiB inside the file, at least one
// loadable segment, each inside the file, no larger there than in memory, with offset and
// address equal modulo the page wherever it has file bytes, ending inside user space, in an
// executable starting no lower than the lowest address, each above the end of the one before
// it, and sharing a page with it only where the page is the same page of the file, all file
// bytes of the earlier one, and mapped with every permission the earlier one asks for; an entry
// point inside an executable loadable segment. A file accepted as a program
// also has: either type executable or type shared object with an interpreter or DF_1_PIE in its
// dynamic section, and no DT_NEEDED without an interpreter; a named interpreter that is the
// absolute path before the NUL that ends the first PT_INTERP segment, which lies inside the file
// and inside a loadable segment's memory; and its program-header table inside a loadable
// segment's file bytes. Every file accepted as a program is accepted as an interpreter.

#include "fuzz/fuzz.h"
#include "shell/plugins/updater/elf_program.h"

#include <optional>
#include <string>
#include <vector>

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
  std::size_t entry;
  std::size_t p_flags, p_offset, p_vaddr, p_filesz, p_memsz;
  std::size_t dyn_size;  // d_tag, then d_val, each a word
};
constexpr Layout k32{4, 52, 32, 28, 40, 42, 44, 24, 24, 4, 8, 16, 20, 8};
constexpr Layout k64{8, 64, 56, 32, 52, 54, 56, 24, 4, 8, 16, 32, 40, 16};

constexpr updater::LoaderLimits kLimits{4096, 0x10000, 0x7ffffffff000};

// A loadable segment as the file gives it.
struct Load {
  std::uint64_t flags, offset, address, file_size, memory_size;
};

// What every file the kernel loads (a program or an interpreter) has; its loadable segments.
std::vector<Load> check_loadable(const Package& p, const updater::ElfIdentity& machine) {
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
  FUZZ_CHECK(p.number(20, 4) == 1);  // e_version
  FUZZ_CHECK(p.number(l.ehsize, 2) == l.header_size);
  FUZZ_CHECK(p.number(l.phentsize, 2) == l.entry_size);

  const std::uint64_t count = p.number(l.phnum, 2);
  const std::uint64_t table = p.number(l.phoff, l.word);
  FUZZ_CHECK(count >= 1);
  FUZZ_CHECK(count * l.entry_size <= 65536);
  FUZZ_CHECK(p.holds(table, Wide{count} * l.entry_size));

  std::vector<Load> loads;
  for (std::uint64_t i = 0; i < count; ++i) {
    const Wide entry = table + Wide{i} * l.entry_size;
    if (p.number(entry, 4) != 1) continue;  // PT_LOAD
    const Load load{p.number(entry + l.p_flags, 4), p.number(entry + l.p_offset, l.word),
                    p.number(entry + l.p_vaddr, l.word), p.number(entry + l.p_filesz, l.word),
                    p.number(entry + l.p_memsz, l.word)};
    FUZZ_CHECK(p.holds(load.offset, load.file_size));
    FUZZ_CHECK(load.file_size <= load.memory_size);
    if (load.file_size > 0) FUZZ_CHECK(load.offset % kLimits.page_size == load.address % kLimits.page_size);
    FUZZ_CHECK(Wide{load.address} + load.memory_size <= kLimits.user_space_end);
    if (type == 2) FUZZ_CHECK(load.address / kLimits.page_size * kLimits.page_size >= kLimits.lowest_address);
    if (!loads.empty()) {
      const Load& before = loads.back();
      FUZZ_CHECK(load.address >= Wide{before.address} + before.memory_size);
      const std::uint64_t page = kLimits.page_size;
      if (before.memory_size > 0 && load.address / page <= (before.address + before.memory_size - 1) / page) {
        // A shared page: it has to hold the earlier segment's bytes as that segment asks.
        FUZZ_CHECK(load.file_size > 0 && load.offset - load.address == before.offset - before.address);
        FUZZ_CHECK(before.file_size == before.memory_size);
        FUZZ_CHECK((before.flags & 7 & ~load.flags) == 0);
      }
    }
    loads.push_back(load);
  }
  FUZZ_CHECK(!loads.empty());
  const std::uint64_t entry_point = p.number(l.entry, l.word);
  bool entered = false;
  for (const Load& load : loads) {
    entered |= (load.flags & 1) != 0 && entry_point >= load.address &&
               Wide{entry_point} < Wide{load.address} + load.memory_size;  // PF_X
  }
  FUZZ_CHECK(entered);
  return loads;
}

void check_accepted(const Package& p, const updater::ElfIdentity& machine, const updater::ElfProgram& program) {
  const std::vector<Load> loads = check_loadable(p, machine);
  const Layout& l = p.byte(4) == 2 ? k64 : k32;
  const std::uint64_t type = p.number(16, 2);
  FUZZ_CHECK(program.type == type);
  const std::uint64_t count = p.number(l.phnum, 2);
  const std::uint64_t table = p.number(l.phoff, l.word);
  bool table_mapped = false;
  for (const Load& load : loads) {
    table_mapped |= table >= load.offset && Wide{table} + count * l.entry_size <= Wide{load.offset} + load.file_size;
  }
  FUZZ_CHECK(table_mapped);

  std::optional<Wide> interp;   // the first PT_INTERP entry's place
  std::optional<Wide> dynamic;  // the first PT_DYNAMIC entry's place
  for (std::uint64_t i = 0; i < count; ++i) {
    const Wide entry = table + Wide{i} * l.entry_size;
    const std::uint64_t segment = p.number(entry, 4);
    if (segment == 3 && !interp) interp = entry;
    if (segment == 2 && !dynamic) dynamic = entry;
  }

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
    const std::uint64_t address = p.number(*interp + l.p_vaddr, l.word);
    bool mapped = false;
    for (const Load& load : loads) {
      mapped |= address >= load.address && Wide{address} + size <= Wide{load.address} + load.memory_size;
    }
    FUZZ_CHECK(mapped);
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

void check_answer(const std::string& error) {
  FUZZ_CHECK(error.starts_with("it"));
  FUZZ_CHECK(error.find('\n') == std::string::npos);
}

void check(const Package& p, const std::uint8_t* data, std::size_t size, const updater::ElfIdentity& machine) {
  const auto program = updater::read_program({data, size}, machine, kLimits);
  if (program) {
    check_accepted(p, machine, *program);
  } else {
    check_answer(program.error());
  }
  const auto interpreter = updater::read_interpreter({data, size}, machine, kLimits);
  if (interpreter) {
    check_loadable(p, machine);
  } else {
    check_answer(interpreter.error());
    FUZZ_CHECK(!program);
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
