#include "shell/plugins/updater/elf_program.h"

#include "base/encoding/line_text.h"

#include <elf.h>
#include <limits.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace updater {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The kernel reads the whole program-header table in one go, and refuses one larger than this.
constexpr std::uint64_t kMostProgramHeaderBytes = 64 * 1024;

// The `size` bytes at `offset`, when they lie wholly inside `file`. The end is never computed as
// offset + size, so an offset or a size near 2^64 cannot wrap around into the file.
std::optional<Bytes> bytes_at(Bytes file, std::uint64_t offset, std::uint64_t size) {
  if (offset > file.size() || size > file.size() - offset) return std::nullopt;
  return file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

// The unsigned field of `width` bytes at `at` in `record`, in the file's byte order.
std::uint64_t unsigned_at(Bytes record, std::size_t at, std::size_t width, std::uint8_t byte_order) {
  if (at > record.size() || width > record.size() - at) throw std::out_of_range("ELF field outside its record");
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const std::size_t index = byte_order == ELFDATA2MSB ? at + i : at + width - 1 - i;
    value = value << 8 | record[index];
  }
  return value;
}

// A field of an elf.h record type, read from the bytes of such a record.
#define ELF_FIELD(record, Type, member) \
  unsigned_at((record), offsetof(Type, member), sizeof(Type::member), byte_order)

struct Elf32 {
  using Ehdr = Elf32_Ehdr;
  using Phdr = Elf32_Phdr;
  using Dyn = Elf32_Dyn;
};

struct Elf64 {
  using Ehdr = Elf64_Ehdr;
  using Phdr = Elf64_Phdr;
  using Dyn = Elf64_Dyn;
};

std::string bits(std::uint8_t elf_class) { return elf_class == ELFCLASS32 ? "32-bit" : "64-bit"; }

std::string byte_order_name(std::uint8_t byte_order) {
  return byte_order == ELFDATA2MSB ? "big-endian" : "little-endian";
}

std::string machine_name(std::uint16_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_386: return "x86";
    case EM_AARCH64: return "AArch64";
    case EM_ARM: return "ARM";
    case EM_RISCV: return "RISC-V";
    case EM_PPC64: return "PowerPC 64";
    case EM_S390: return "S/390";
    case EM_LOONGARCH: return "LoongArch";
    default: return "ELF machine " + std::to_string(machine);
  }
}

std::string type_name(std::uint64_t type) {
  switch (type) {
    case ET_NONE: return "an ELF file of no type";
    case ET_REL: return "a relocatable object file";
    case ET_CORE: return "a core dump";
    default: return "an ELF file of type " + std::to_string(type);
  }
}

// "(offset X, N bytes) lies outside the file of M bytes", for a range that does.
std::string outside(std::uint64_t offset, std::uint64_t size, std::size_t file_size) {
  return "(offset " + std::to_string(offset) + ", " + std::to_string(size) + " bytes) lies outside the file of " +
         std::to_string(file_size) + " bytes";
}

std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xf]);
    value >>= 4;
  } while (value != 0);
  return "0x" + digits;
}

// Whether [start, start + size) lies inside [outer, outer + outer_size); no sum can wrap.
bool within(std::uint64_t start, std::uint64_t size, std::uint64_t outer, std::uint64_t outer_size) {
  return start >= outer && size <= outer_size && start - outer <= outer_size - size;
}

// The path a PT_INTERP segment's file bytes name. Like the kernel, it takes the segment's last
// byte to be the terminating NUL, and the path to end at the first NUL.
std::expected<std::string, std::string> interpreter_path(Bytes file, std::uint64_t offset, std::uint64_t size) {
  const auto bytes = bytes_at(file, offset, size);
  if (!bytes) return std::unexpected("its interpreter path " + outside(offset, size, file.size()));
  if (bytes->empty() || bytes->back() != 0) return std::unexpected("its interpreter path is not NUL-terminated");
  if (bytes->size() > PATH_MAX) {
    return std::unexpected("its interpreter path is " + std::to_string(bytes->size()) +
                           " bytes long, longer than a path can be");
  }
  const std::string path(reinterpret_cast<const char*>(bytes->data()));
  if (path.empty()) return std::unexpected("its interpreter path is empty");
  if (path.front() != '/') return std::unexpected("its interpreter path " + quoted_path(path) + " is not absolute");
  return path;
}

// What a dynamic section says about how its file is started.
struct DynamicFacts {
  bool pie = false;              // DF_1_PIE in DT_FLAGS_1
  bool needs_libraries = false;  // a DT_NEEDED entry
};

// The facts of the dynamic section in the file bytes at `offset`, read up to DT_NULL.
template <typename Class>
std::expected<DynamicFacts, std::string> dynamic_facts(Bytes file, std::uint64_t offset, std::uint64_t size,
                                                       std::uint8_t byte_order) {
  using Dyn = typename Class::Dyn;
  const auto section = bytes_at(file, offset, size);
  if (!section) return std::unexpected("its dynamic section " + outside(offset, size, file.size()));
  DynamicFacts facts;
  for (std::size_t at = 0; section->size() - at >= sizeof(Dyn); at += sizeof(Dyn)) {
    const Bytes entry = section->subspan(at, sizeof(Dyn));
    const std::uint64_t tag = ELF_FIELD(entry, Dyn, d_tag);
    if (tag == DT_NULL) break;
    if (tag == DT_NEEDED) facts.needs_libraries = true;
    if (tag == DT_FLAGS_1) facts.pie = (ELF_FIELD(entry, Dyn, d_un) & DF_1_PIE) != 0;
  }
  return facts;
}

// A loadable segment as the kernel maps it.
struct Load {
  std::size_t index = 0;  // in the program-header table
  std::uint64_t offset = 0, file_size = 0, address = 0, memory_size = 0;
  std::uint64_t permissions = 0;  // PF_R, PF_W and PF_X
};

// The loadable segment `load` checked on its own and against `before`, the one before it in the
// table, as the kernel maps it into a file of `type`.
std::expected<void, std::string> check_load(const Load& load, const std::optional<Load>& before, std::uint64_t type,
                                            std::size_t file_size, const LoaderLimits& limits) {
  const std::string name = "its loadable segment " + std::to_string(load.index);
  if (!within(load.offset, load.file_size, 0, file_size)) {
    return std::unexpected(name + " " + outside(load.offset, load.file_size, file_size));
  }
  if (load.file_size > load.memory_size) {
    return std::unexpected(name + " has " + std::to_string(load.file_size) + " bytes in the file but room for only " +
                           std::to_string(load.memory_size) + " in memory");
  }
  // The file's pages are mapped whole: a page of the file lands on a page of memory only when
  // offset and address agree within it. A segment of no file bytes is only zeroed memory.
  const std::uint64_t in_page = limits.page_size - 1;
  if (load.file_size > 0 && (load.offset & in_page) != (load.address & in_page)) {
    return std::unexpected(name + " has file offset " + hex(load.offset) + " but address " + hex(load.address) +
                           ": the two must agree modulo the page size, " + std::to_string(limits.page_size));
  }
  // The kernel's own bound, on the addresses as the file gives them.
  if (load.address >= limits.user_space_end || load.memory_size > limits.user_space_end - load.address) {
    return std::unexpected(name + " (address " + hex(load.address) + ", " + std::to_string(load.memory_size) +
                           " bytes) reaches past the end of user space at " + hex(limits.user_space_end));
  }
  // An executable is mapped where its addresses say, and nothing may be mapped that low.
  if (type == ET_EXEC && (load.address & ~in_page) < limits.lowest_address) {
    return std::unexpected(name + " lies at address " + hex(load.address) +
                           ", below the lowest address a program may map here (" + hex(limits.lowest_address) + ")");
  }
  // The kernel maps the segments in table order, each over what the ones before left, and places
  // a position-independent image by the first one; the format requires address order and no
  // linker writes anything else, so anything else has no one meaning in memory.
  if (before && load.address < before->address) {
    return std::unexpected(name + " (address " + hex(load.address) + ") lies below segment " +
                           std::to_string(before->index) + " (address " + hex(before->address) +
                           "): loadable segments must come in address order");
  }
  if (before && load.address - before->address < before->memory_size) {
    return std::unexpected(name + " (address " + hex(load.address) + ") overlaps segment " +
                           std::to_string(before->index) + " (" + hex(before->address) + " to " +
                           hex(before->address + before->memory_size) + ") in memory");
  }
  // A page that holds the end of one segment and the start of the next is mapped whole as the
  // later one asks. The earlier one's bytes there survive only when that page is the same page
  // of the file, they are all file bytes (not zeroed memory), and keep every permission asked.
  if (before && before->memory_size > 0 &&
      (load.address & ~in_page) <= (before->address + before->memory_size - 1)) {
    const bool same_file_page = load.file_size > 0 && load.offset - load.address == before->offset - before->address;
    const bool keeps_permissions = (before->permissions & ~load.permissions) == 0;
    if (!same_file_page || before->file_size < before->memory_size || !keeps_permissions) {
      return std::unexpected(name + " shares the page at " + hex(load.address & ~in_page) + " with segment " +
                             std::to_string(before->index) +
                             " but maps it otherwise, so that segment's bytes there are not what it asks for");
    }
  }
  return {};
}

enum class Role { program, interpreter };

// Everything after the identity, in the file's class; `file` holds at least a whole header.
template <typename Class>
std::expected<ElfProgram, std::string> read_program_of(Bytes file, std::uint8_t elf_class, std::uint8_t byte_order,
                                                       const LoaderLimits& limits, Role role) {
  using Ehdr = typename Class::Ehdr;
  using Phdr = typename Class::Phdr;
  const Bytes header = file.first(sizeof(Ehdr));

  ElfProgram program;
  const std::uint64_t type = ELF_FIELD(header, Ehdr, e_type);
  if (type != ET_EXEC && type != ET_DYN) return std::unexpected("it is " + type_name(type) + ", not an executable");
  program.type = static_cast<std::uint16_t>(type);
  if (const std::uint64_t version = ELF_FIELD(header, Ehdr, e_version); version != EV_CURRENT) {
    return std::unexpected("its ELF version is " + std::to_string(version) + ", not the current " +
                           std::to_string(EV_CURRENT));
  }
  if (const std::uint64_t size = ELF_FIELD(header, Ehdr, e_ehsize); size != sizeof(Ehdr)) {
    return std::unexpected("its ELF header size is " + std::to_string(size) + " bytes, a " + bits(elf_class) +
                           " ELF header has " + std::to_string(sizeof(Ehdr)));
  }
  if (const std::uint64_t size = ELF_FIELD(header, Ehdr, e_phentsize); size != sizeof(Phdr)) {
    return std::unexpected("its program headers are " + std::to_string(size) + " bytes each, a " + bits(elf_class) +
                           " ELF file's have " + std::to_string(sizeof(Phdr)));
  }
  const std::uint64_t count = ELF_FIELD(header, Ehdr, e_phnum);
  if (count == 0) return std::unexpected("it has no program headers");
  const std::uint64_t table_size = count * sizeof(Phdr);
  if (table_size > kMostProgramHeaderBytes) {
    return std::unexpected("it has " + std::to_string(count) + " program headers, more than the kernel reads (" +
                           std::to_string(kMostProgramHeaderBytes / sizeof(Phdr)) + ")");
  }
  const std::uint64_t table_offset = ELF_FIELD(header, Ehdr, e_phoff);
  const auto table = bytes_at(file, table_offset, table_size);
  if (!table) return std::unexpected("its program-header table " + outside(table_offset, table_size, file.size()));

  std::vector<Load> loads;
  std::optional<Bytes> interp;   // the first PT_INTERP header: the kernel takes the first
  std::optional<Bytes> dynamic;  // the first PT_DYNAMIC header
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes entry = table->subspan(i * sizeof(Phdr), sizeof(Phdr));
    const std::uint64_t segment = ELF_FIELD(entry, Phdr, p_type);
    if (segment == PT_LOAD) {
      const Load load{i, ELF_FIELD(entry, Phdr, p_offset), ELF_FIELD(entry, Phdr, p_filesz),
                      ELF_FIELD(entry, Phdr, p_vaddr), ELF_FIELD(entry, Phdr, p_memsz),
                      ELF_FIELD(entry, Phdr, p_flags) & (PF_R | PF_W | PF_X)};
      const std::optional<Load> before = loads.empty() ? std::nullopt : std::optional(loads.back());
      if (auto fits = check_load(load, before, type, file.size(), limits); !fits) return std::unexpected(fits.error());
      loads.push_back(load);
    } else if (segment == PT_INTERP && !interp) {
      interp = entry;
    } else if (segment == PT_DYNAMIC && !dynamic) {
      dynamic = entry;
    }
  }
  if (loads.empty()) return std::unexpected("it has no loadable segment");
  // The kernel jumps to the entry point (the dynamic loader's, or the program's when it names
  // none), and the dynamic loader to the program's: outside executable memory the first
  // instruction faults.
  const auto entry = [&]() -> std::expected<ElfProgram, std::string> {
    const std::uint64_t entry_point = ELF_FIELD(header, Ehdr, e_entry);
    if (std::ranges::none_of(loads, [&](const Load& l) {
          return (l.permissions & PF_X) != 0 && within(entry_point, 1, l.address, l.memory_size);
        })) {
      return std::unexpected("its entry point " + hex(entry_point) + " lies in no executable segment");
    }
    return program;
  };
  if (role == Role::interpreter) return entry();

  if (interp) {
    auto path = interpreter_path(file, ELF_FIELD(*interp, Phdr, p_offset), ELF_FIELD(*interp, Phdr, p_filesz));
    if (!path) return std::unexpected(path.error());
    program.interpreter = std::move(*path);
  } else {
    // Without an interpreter the kernel jumps straight into the file: a shared object is then a
    // program only when it is a static PIE, which its dynamic section says with DF_1_PIE, and
    // nothing would load the shared libraries a file names as needed.
    DynamicFacts facts;
    if (dynamic) {
      auto read = dynamic_facts<Class>(file, ELF_FIELD(*dynamic, Phdr, p_offset), ELF_FIELD(*dynamic, Phdr, p_filesz),
                                       byte_order);
      if (!read) return std::unexpected(read.error());
      facts = *read;
    }
    if (program.type == ET_DYN && !facts.pie) {
      return std::unexpected(
          "it is a shared library, not a program: it names no interpreter and is not marked as a "
          "position-independent executable");
    }
    if (facts.needs_libraries) {
      return std::unexpected("it needs shared libraries but names no interpreter to load them");
    }
  }
  if (auto entered = entry(); !entered) return entered;

  if (interp) {
    // The dynamic loader reads the path again, from the program's memory.
    const std::uint64_t address = ELF_FIELD(*interp, Phdr, p_vaddr);
    const std::uint64_t size = ELF_FIELD(*interp, Phdr, p_filesz);
    if (std::ranges::none_of(loads, [&](const Load& l) { return within(address, size, l.address, l.memory_size); })) {
      return std::unexpected("its interpreter path (address " + hex(address) + ", " + std::to_string(size) +
                             " bytes) lies in no loadable segment");
    }
  }
  // The kernel tells the program where its headers are in memory by the segment whose file
  // bytes hold them; the C library and the dynamic loader read them there.
  const auto holds_table = [&](const Load& l) { return within(table_offset, table_size, l.offset, l.file_size); };
  if (std::ranges::none_of(loads, holds_table)) {
    return std::unexpected("its program-header table (offset " + std::to_string(table_offset) + ", " +
                           std::to_string(table_size) + " bytes) lies in no loadable segment");
  }
  return program;
}

#undef ELF_FIELD

}  // namespace

std::string quoted_path(std::string_view path) { return "\"" + encoding::line_text(path) + "\""; }

std::expected<ElfIdentity, std::string> read_identity(Bytes file) {
  if (file.size() < SELFMAG || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    return std::unexpected("it is not an ELF file");
  }
  if (file.size() < EI_NIDENT) return std::unexpected("its ELF header is cut short");
  ElfIdentity identity{file[EI_CLASS], file[EI_DATA], 0};
  if (identity.elf_class != ELFCLASS32 && identity.elf_class != ELFCLASS64) {
    return std::unexpected("its ELF class " + std::to_string(identity.elf_class) + " is neither 32-bit nor 64-bit");
  }
  if (identity.byte_order != ELFDATA2LSB && identity.byte_order != ELFDATA2MSB) {
    return std::unexpected("its ELF byte order " + std::to_string(identity.byte_order) + " is unknown");
  }
  if (file[EI_VERSION] != EV_CURRENT) {
    return std::unexpected("its ELF identification version is " + std::to_string(file[EI_VERSION]) +
                           ", not the current " + std::to_string(EV_CURRENT));
  }
  const std::size_t header_size = identity.elf_class == ELFCLASS32 ? sizeof(Elf32_Ehdr) : sizeof(Elf64_Ehdr);
  if (file.size() < header_size) return std::unexpected("its ELF header is cut short");
  // e_machine lies at the same place in both classes.
  static_assert(offsetof(Elf32_Ehdr, e_machine) == offsetof(Elf64_Ehdr, e_machine));
  identity.machine = static_cast<std::uint16_t>(
      unsigned_at(file, offsetof(Elf64_Ehdr, e_machine), sizeof(Elf64_Ehdr::e_machine), identity.byte_order));
  return identity;
}

namespace {

std::expected<ElfProgram, std::string> read_as(Bytes file, const ElfIdentity& machine, const LoaderLimits& limits,
                                               Role role) {
  const auto is = read_identity(file);
  if (!is) return std::unexpected(is.error());
  if (is->elf_class != machine.elf_class) {
    return std::unexpected("it is a " + bits(is->elf_class) + " ELF file, this machine runs " + bits(machine.elf_class) +
                           " ones");
  }
  if (is->byte_order != machine.byte_order) {
    return std::unexpected("it is a " + byte_order_name(is->byte_order) + " ELF file, this machine runs " +
                           byte_order_name(machine.byte_order) + " ones");
  }
  if (is->machine != machine.machine) {
    return std::unexpected("it is built for " + machine_name(is->machine) + ", this machine is " +
                           machine_name(machine.machine));
  }
  return is->elf_class == ELFCLASS32 ? read_program_of<Elf32>(file, is->elf_class, is->byte_order, limits, role)
                                     : read_program_of<Elf64>(file, is->elf_class, is->byte_order, limits, role);
}

}  // namespace

std::expected<ElfProgram, std::string> read_program(Bytes file, const ElfIdentity& machine,
                                                    const LoaderLimits& limits) {
  return read_as(file, machine, limits, Role::program);
}

std::expected<void, std::string> read_interpreter(Bytes file, const ElfIdentity& machine, const LoaderLimits& limits) {
  if (auto read = read_as(file, machine, limits, Role::interpreter); !read) return std::unexpected(read.error());
  return {};
}

}  // namespace updater
