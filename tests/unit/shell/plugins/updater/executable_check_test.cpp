#include "shell/plugins/updater/executable_check.h"

#include <elf.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using updater::ElfIdentity;

constexpr ElfIdentity kX86_64{ELFCLASS64, ELFDATA2LSB, EM_X86_64};
constexpr ElfIdentity kPowerPc64BigEndian{ELFCLASS64, ELFDATA2MSB, EM_PPC64};

// An ELF header of the given class and byte order (type and machine written in that order),
// then a few bytes of a body.
std::vector<std::uint8_t> elf(std::uint8_t elf_class, std::uint8_t byte_order, std::uint16_t type,
                              std::uint16_t machine) {
  std::vector<std::uint8_t> file(elf_class == ELFCLASS32 ? sizeof(Elf32_Ehdr) : sizeof(Elf64_Ehdr), 0);
  file[EI_MAG0] = ELFMAG0;
  file[EI_MAG1] = ELFMAG1;
  file[EI_MAG2] = ELFMAG2;
  file[EI_MAG3] = ELFMAG3;
  file[EI_CLASS] = elf_class;
  file[EI_DATA] = byte_order;
  file[EI_VERSION] = EV_CURRENT;
  auto put = [&](std::size_t at, std::uint16_t value) {
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const auto low = static_cast<std::uint8_t>(value & 0xff);
    file[at] = byte_order == ELFDATA2MSB ? high : low;
    file[at + 1] = byte_order == ELFDATA2MSB ? low : high;
  };
  put(EI_NIDENT, type);
  put(EI_NIDENT + 2, machine);
  file.insert(file.end(), {0x90, 0x90, 0xc3});
  return file;
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> file, std::size_t size) {
  file.resize(size);
  return file;
}

TEST(ExecutableCheck, AcceptsOnlyExecutablesOfTheMachine) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    ElfIdentity machine;
    std::optional<std::string> error;  // the whole text; none when accepted
  };
  const Case cases[] = {
      {"executable", elf(ELFCLASS64, ELFDATA2LSB, ET_EXEC, EM_X86_64), kX86_64, std::nullopt},
      {"position-independent executable", elf(ELFCLASS64, ELFDATA2LSB, ET_DYN, EM_X86_64), kX86_64, std::nullopt},
      {"big-endian machine, header read big-endian", elf(ELFCLASS64, ELFDATA2MSB, ET_EXEC, EM_PPC64),
       kPowerPc64BigEndian, std::nullopt},
      {"shell script", bytes("#!/bin/sh\necho hi\n"), kX86_64, "it is not an ELF file"},
      {"empty", {}, kX86_64, "it is not an ELF file"},
      {"first three magic bytes", bytes("\x7f" "EL"), kX86_64, "it is not an ELF file"},
      {"magic only", bytes("\x7f" "ELF"), kX86_64, "its ELF header is cut short"},
      {"header cut short", cut(elf(ELFCLASS64, ELFDATA2LSB, ET_EXEC, EM_X86_64), 63), kX86_64,
       "its ELF header is cut short"},
      {"32-bit", elf(ELFCLASS32, ELFDATA2LSB, ET_EXEC, EM_386), kX86_64,
       "it is a 32-bit ELF file, this machine runs 64-bit ones"},
      {"32-bit header of x86-64 (x32)", elf(ELFCLASS32, ELFDATA2LSB, ET_EXEC, EM_X86_64), kX86_64,
       "it is a 32-bit ELF file, this machine runs 64-bit ones"},
      {"no class", elf(ELFCLASSNONE, ELFDATA2LSB, ET_EXEC, EM_X86_64), kX86_64,
       "its ELF class 0 is neither 32-bit nor 64-bit"},
      {"big-endian", elf(ELFCLASS64, ELFDATA2MSB, ET_EXEC, EM_X86_64), kX86_64,
       "it is a big-endian ELF file, this machine runs little-endian ones"},
      {"unknown byte order", elf(ELFCLASS64, 7, ET_EXEC, EM_X86_64), kX86_64, "its ELF byte order 7 is unknown"},
      {"AArch64", elf(ELFCLASS64, ELFDATA2LSB, ET_DYN, EM_AARCH64), kX86_64,
       "it is built for AArch64, this machine is x86-64"},
      {"a machine without a name here", elf(ELFCLASS64, ELFDATA2LSB, ET_EXEC, 0x1234), kX86_64,
       "it is built for ELF machine 4660, this machine is x86-64"},
      {"relocatable object", elf(ELFCLASS64, ELFDATA2LSB, ET_REL, EM_X86_64), kX86_64,
       "it is a relocatable object file, not an executable"},
      {"core dump", elf(ELFCLASS64, ELFDATA2LSB, ET_CORE, EM_X86_64), kX86_64, "it is a core dump, not an executable"},
  };
  for (const auto& c : cases) {
    const auto result = updater::check_executable(c.file, c.machine);
    if (!c.error) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    }
  }
}

TEST(ExecutableCheck, TheRunningExecutableIsOfTheMachineItWasBuiltFor) {
  const auto running = updater::running_identity();
  ASSERT_TRUE(running.has_value()) << running.error();
#if defined(__x86_64__) && !defined(__ILP32__)
  EXPECT_EQ(*running, kX86_64);
#elif defined(__aarch64__)
  EXPECT_EQ(*running, (ElfIdentity{ELFCLASS64, ELFDATA2LSB, EM_AARCH64}));
#endif
}

}  // namespace
