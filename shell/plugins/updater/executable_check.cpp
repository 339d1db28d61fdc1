#include "shell/plugins/updater/executable_check.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/posix/unique_fd.h"

namespace updater {
namespace {

// The fields of an ELF header that name a machine and a file type, read in the header's own
// class and byte order.
struct ElfHeader {
  ElfIdentity identity;
  std::uint16_t type = 0;
};

std::uint16_t half_word(std::span<const std::uint8_t> at, std::uint8_t byte_order) {
  return byte_order == ELFDATA2MSB ? static_cast<std::uint16_t>(at[0] << 8 | at[1])
                                   : static_cast<std::uint16_t>(at[1] << 8 | at[0]);
}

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

std::string type_name(std::uint16_t type) {
  switch (type) {
    case ET_NONE: return "an ELF file of no type";
    case ET_REL: return "a relocatable object file";
    case ET_CORE: return "a core dump";
    default: return "an ELF file of type " + std::to_string(type);
  }
}

std::expected<ElfHeader, std::string> read_header(std::span<const std::uint8_t> file) {
  if (file.size() < SELFMAG || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    return std::unexpected("it is not an ELF file");
  }
  if (file.size() < EI_NIDENT) return std::unexpected("its ELF header is cut short");
  ElfHeader header;
  header.identity.elf_class = file[EI_CLASS];
  header.identity.byte_order = file[EI_DATA];
  if (header.identity.elf_class != ELFCLASS32 && header.identity.elf_class != ELFCLASS64) {
    return std::unexpected("its ELF class " + std::to_string(file[EI_CLASS]) + " is neither 32-bit nor 64-bit");
  }
  if (header.identity.byte_order != ELFDATA2LSB && header.identity.byte_order != ELFDATA2MSB) {
    return std::unexpected("its ELF byte order " + std::to_string(file[EI_DATA]) + " is unknown");
  }
  const std::size_t header_size = header.identity.elf_class == ELFCLASS32 ? sizeof(Elf32_Ehdr) : sizeof(Elf64_Ehdr);
  if (file.size() < header_size) return std::unexpected("its ELF header is cut short");
  // e_type and e_machine follow e_ident in both classes.
  static_assert(offsetof(Elf32_Ehdr, e_type) == EI_NIDENT && offsetof(Elf64_Ehdr, e_type) == EI_NIDENT);
  static_assert(offsetof(Elf32_Ehdr, e_machine) == EI_NIDENT + 2 && offsetof(Elf64_Ehdr, e_machine) == EI_NIDENT + 2);
  header.type = half_word(file.subspan(EI_NIDENT), header.identity.byte_order);
  header.identity.machine = half_word(file.subspan(EI_NIDENT + 2), header.identity.byte_order);
  return header;
}

}  // namespace

std::expected<ElfIdentity, std::string> running_identity() {
  posix::UniqueFd file(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(std::string("cannot open the running executable: ") + std::strerror(errno));
  std::uint8_t bytes[sizeof(Elf64_Ehdr)] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::read(file.get(), bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string("cannot read the running executable: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  auto header = read_header(std::span(bytes, got));
  if (!header) return std::unexpected("the running executable cannot be read as ELF: " + header.error());
  return header->identity;
}

std::expected<void, std::string> check_executable(std::span<const std::uint8_t> file, const ElfIdentity& machine) {
  const auto header = read_header(file);
  if (!header) return std::unexpected(header.error());
  const ElfIdentity& is = header->identity;
  if (is.elf_class != machine.elf_class) {
    return std::unexpected("it is a " + bits(is.elf_class) + " ELF file, this machine runs " + bits(machine.elf_class) +
                           " ones");
  }
  if (is.byte_order != machine.byte_order) {
    return std::unexpected("it is a " + byte_order_name(is.byte_order) + " ELF file, this machine runs " +
                           byte_order_name(machine.byte_order) + " ones");
  }
  if (is.machine != machine.machine) {
    return std::unexpected("it is built for " + machine_name(is.machine) + ", this machine is " +
                           machine_name(machine.machine));
  }
  if (header->type != ET_EXEC && header->type != ET_DYN) {
    return std::unexpected("it is " + type_name(header->type) + ", not an executable");
  }
  return {};
}

}  // namespace updater
