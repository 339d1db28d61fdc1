/*
 * Tests updater::check_executable, which judges an ELF file's bytes against an ElfIdentity (class,
 * byte order, machine) and either accepts the file or returns one error text. Most cases take a
 * real program built for the test and change one field, segment or path in a copy, using helpers
 * that rewrite the 64-bit structures in place. Rows that name a Kernel outcome are also written
 * out and started, so the kernel's verdict stands beside the check's. Files built by made() cover
 * other classes and byte orders.
 */
#include "shell/plugins/updater/executable_check.h"

#include "tests/support/minisign_tool.h"

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using updater::ElfIdentity;
using File = std::vector<std::uint8_t>;

// Identities of other machines, so hand-made files of those machines can be judged without running
// on them.
constexpr ElfIdentity kX86_64{ELFCLASS64, ELFDATA2LSB, EM_X86_64};
constexpr ElfIdentity kX86{ELFCLASS32, ELFDATA2LSB, EM_386};
constexpr ElfIdentity kPowerPc64BigEndian{ELFCLASS64, ELFDATA2MSB, EM_PPC64};
constexpr ElfIdentity kPowerPcBigEndian{ELFCLASS32, ELFDATA2MSB, EM_PPC};

// Gives the whole file as bytes; a path that cannot be opened gives an empty vector.
File read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

File bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The lowercase 0x form used in the expected error texts. The longest, "0x" plus 16 digits plus
// the NUL, is 19 bytes, which fits the 20-byte buffer.
std::string hex(std::uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Resizes the file to size; the tests use this only to shorten a file.
File cut(File file, std::size_t size) {
  file.resize(size);
  return file;
}

// --- variants of a real file of this machine (64-bit, in the machine's own byte order) ------

Elf64_Ehdr header_of(const File& file) {
  // The file must hold at least 64 bytes; the copy avoids reading through a misaligned pointer.
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  return header;
}

// Applies the change to a copy of the header and writes it back over the first 64 bytes. The file
// is taken by value, so the caller's bytes are untouched.
File with_header(File file, const std::function<void(Elf64_Ehdr&)>& change) {
  Elf64_Ehdr header = header_of(file);
  change(header);
  std::memcpy(file.data(), &header, sizeof header);
  return file;
}

// Reads entry `index` of the table at e_phoff, taking each entry as 56 bytes whatever e_phentsize
// says.
Elf64_Phdr segment_at(const File& file, std::size_t index) {
  Elf64_Phdr segment;
  std::memcpy(&segment, file.data() + header_of(file).e_phoff + index * sizeof segment, sizeof segment);
  return segment;
}

// The indexes of the program headers of type `type`, in table order.
std::vector<std::size_t> indexes_of(const File& file, std::uint32_t type) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < header_of(file).e_phnum; ++i) {
    if (segment_at(file, i).p_type == type) found.push_back(i);
  }
  // A fixture without a segment of this type is a setup error, so the helper throws instead of
  // returning an empty list.
  if (found.empty()) throw std::runtime_error("no segment of type " + std::to_string(type));
  return found;
}

// e_phoff is read from the file as it stands, so a table already moved by another helper is the
// one that gets changed.
File with_segment(File file, std::size_t index, const std::function<void(Elf64_Phdr&)>& change) {
  Elf64_Phdr segment = segment_at(file, index);
  change(segment);
  std::memcpy(file.data() + header_of(file).e_phoff + index * sizeof segment, &segment, sizeof segment);
  return file;
}

File with_segments(File file, std::uint32_t type, const std::function<void(Elf64_Phdr&)>& change) {
  // All the indexes are found before the first change. Turning every PT_LOAD into PT_NULL
  // therefore still reaches each of them.
  for (const std::size_t index : indexes_of(file, type)) file = with_segment(std::move(file), index, change);
  return file;
}

// The interpreter path as the file holds it, terminating NUL included.
std::string interpreter_bytes(const File& file) {
  // Only the first PT_INTERP counts; its file bytes are returned as they are, whatever p_vaddr
  // says.
  const Elf64_Phdr interp = segment_at(file, indexes_of(file, PT_INTERP).front());
  const auto begin = file.begin() + static_cast<std::ptrdiff_t>(interp.p_offset);
  return {begin, begin + static_cast<std::ptrdiff_t>(interp.p_filesz)};
}

File with_interpreter(File file, const std::function<void(std::string&)>& change) {
  std::string path = interpreter_bytes(file);
  const std::size_t size = path.size();
  change(path);
  // The path is written back over the same bytes, so its length, NUL included, must not change.
  if (path.size() != size) throw std::logic_error("the interpreter path changed its length");
  const Elf64_Phdr interp = segment_at(file, indexes_of(file, PT_INTERP).front());
  std::copy(path.begin(), path.end(), file.begin() + static_cast<std::ptrdiff_t>(interp.p_offset));
  return file;
}

// The DT_FLAGS_1 entry of the dynamic section without its DF_1_PIE bit.
File without_pie_flag(File file) {
  const Elf64_Phdr dynamic = segment_at(file, indexes_of(file, PT_DYNAMIC).front());
  // Walks the dynamic entries in file order, stopping at the first DT_FLAGS_1. Entries past the
  // segment's file size are never read.
  for (std::size_t at = dynamic.p_offset; at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz;
       at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn entry;
    std::memcpy(&entry, file.data() + at, sizeof entry);
    if (entry.d_tag != DT_FLAGS_1) continue;
    // Throws instead of returning an unchanged file when the bit is already clear.
    if ((entry.d_un.d_val & DF_1_PIE) == 0) throw std::runtime_error("not marked as a PIE");
    entry.d_un.d_val &= ~static_cast<Elf64_Xword>(DF_1_PIE);
    std::memcpy(file.data() + at, &entry, sizeof entry);
    return file;
  }
  throw std::runtime_error("no DT_FLAGS_1 entry");
}

// The program with a program-header table of `count` entries: its own, a loadable segment past
// its last one that maps the table (moved to the end of the file, where PT_PHDR then points),
// and PT_NULL entries.
File with_headers(File file, std::size_t count) {
  const Elf64_Ehdr header = header_of(file);
  std::vector<Elf64_Phdr> own;
  for (std::size_t i = 0; i < header.e_phnum; ++i) own.push_back(segment_at(file, i));
  const Elf64_Phdr last = segment_at(file, indexes_of(file, PT_LOAD).back());
  const std::uint64_t page = 4096;
  // The new table starts at the file size rounded up to a page. For example, a file of 16385 bytes
  // gets its table at 20480.
  const std::uint64_t offset = (file.size() + page - 1) / page * page;
  // 1170 entries take 1170 × 56 = 65520 bytes, which is within 64 KiB; 1171 entries take 65576
  // bytes, which is past it.
  const std::uint64_t size = count * sizeof(Elf64_Phdr);
  // The first page-aligned address after the last loadable segment's memory, so the new segment
  // overlaps nothing.
  const std::uint64_t address = (last.p_vaddr + last.p_memsz + page - 1) / page * page;
  // A read-only PT_LOAD mapping exactly the table. Its offset and address are both page-aligned,
  // so they agree modulo the page size.
  const Elf64_Phdr table{PT_LOAD, PF_R, offset, address, address, size, size, page};
  std::vector<Elf64_Phdr> entries;
  for (Elf64_Phdr entry : own) {
    // PT_PHDR is pointed at the moved table, so the loader finds the headers where they now lie.
    if (entry.p_type == PT_PHDR) entry = {PT_PHDR, PF_R, offset, address, address, size, size, 8};
    entries.push_back(entry);
    // The new segment goes right after the last PT_LOAD, which keeps the loadable segments in
    // address order.
    if (entry.p_type == PT_LOAD && entry.p_vaddr == last.p_vaddr) entries.push_back(table);
  }
  // The program's own headers plus the new one must fit in count. The rest is filled with all-zero
  // entries, and type 0 is PT_NULL.
  if (entries.size() > count) throw std::logic_error("fewer headers than the program has");
  entries.resize(count, Elf64_Phdr{});
  // offset is never below the file size, so this only pads with zeros up to the table.
  file.resize(offset);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(entries.data());
  file.insert(file.end(), raw, raw + size);
  return with_header(std::move(file), [&](Elf64_Ehdr& h) {
    h.e_phoff = offset;
    h.e_phnum = static_cast<Elf64_Half>(count);
  });
}

// The program with a copy of its program-header table appended, and the header pointing there:
// the copy lies in the file but in no loadable segment.
File with_table_past_the_segments(File file) {
  const Elf64_Ehdr header = header_of(file);
  const auto begin = file.begin() + static_cast<std::ptrdiff_t>(header.e_phoff);
  // The copy takes e_phnum entries of 56 bytes. The original table stays where the loadable
  // segments map it, while the header now points at the copy past them.
  const File table(begin, begin + header.e_phnum * sizeof(Elf64_Phdr));
  const std::uint64_t offset = file.size();
  file.insert(file.end(), table.begin(), table.end());
  return with_header(std::move(file), [&](Elf64_Ehdr& h) { h.e_phoff = offset; });
}

// The program naming `path` as its interpreter: the kernel reads the path from the file bytes,
// appended here, while the dynamic loader still finds the old one at the segment's address.
File with_interpreter_path(File file, const std::string& path) {
  const std::uint64_t offset = file.size();
  file.insert(file.end(), path.begin(), path.end());
  file.push_back(0);
  return with_segments(std::move(file), PT_INTERP, [&](Elf64_Phdr& s) {
    s.p_offset = offset;
    // p_filesz counts the NUL appended above. p_vaddr is left alone, which is what makes the
    // kernel and the loader see different paths.
    s.p_filesz = path.size() + 1;
  });
}

// The two program headers at `a` and `b` swapped.
File with_swapped(File file, std::size_t a, std::size_t b) {
  const Elf64_Phdr first = segment_at(file, a);
  const Elf64_Phdr second = segment_at(file, b);
  // Both entries are read before either is written, so the swap loses neither.
  file = with_segment(std::move(file), a, [&](Elf64_Phdr& s) { s = second; });
  return with_segment(std::move(file), b, [&](Elf64_Phdr& s) { s = first; });
}

// What the kernel of this machine makes of a file when it is started.
enum class Kernel {
  // The check's result is the only thing compared; the file is not started.
  not_asked,
  runs,   // the test program's main runs and returns 0
  fails,  // execve fails, or the process dies or is ended before main returns
};

// Writes the file into a fresh temporary directory, gives it mode 0755, and starts it with an
// empty environment and stderr sent to /dev/null. If posix_spawn itself reports an error, the file
// counts as failing.
Kernel start(const File& file) {
  test_support::TempDir dir;
  const auto path = dir.path() / "program";
  test_support::write_file(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  if (::chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  char* const envp[] = {nullptr};
  // What the dynamic loader says of a broken program is no part of the test's output.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return Kernel::fails;
  int status = 0;
  // waitpid is retried when a signal interrupts it; any other failure is a setup error, not an
  // outcome.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // Only a normal exit with status 0 counts as running. A signal or a non-zero status counts as
  // failing.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Kernel::runs : Kernel::fails;
}

// --- small hand-made programs of any class and byte order ---------------------------------

struct Made {
  // The defaults give a 64-bit little-endian x86-64 ET_EXEC without a dynamic section.
  std::uint8_t elf_class = ELFCLASS64;
  std::uint8_t byte_order = ELFDATA2LSB;
  std::uint16_t machine = EM_X86_64;
  std::uint16_t type = ET_EXEC;
  std::optional<std::uint64_t> flags_1 = std::nullopt;  // a dynamic section with DT_FLAGS_1 of this value
};

// File offset 0 is mapped here, so file offset x lies at address kMadeAddress + x.
constexpr std::uint64_t kMadeAddress = 0x400000;

// An ELF header, its program headers (one PT_LOAD over the whole file at kMadeAddress, and a
// PT_DYNAMIC when asked for), the dynamic section, and a few bytes of code where the entry point
// is, in the given class and order.
File made(const Made& m) {
  const bool is64 = m.elf_class == ELFCLASS64;
  auto pick = [is64](std::size_t in32, std::size_t in64) { return is64 ? in64 : in32; };
  const std::size_t header_size = pick(sizeof(Elf32_Ehdr), sizeof(Elf64_Ehdr));
  const std::size_t entry_size = pick(sizeof(Elf32_Phdr), sizeof(Elf64_Phdr));
  const std::size_t word = pick(4, 8);
  const std::size_t segments = m.flags_1 ? 2 : 1;
  // For example, a 64-bit file with flags_1 has a 64-byte header and two 56-byte program headers,
  // so its dynamic section starts at 176. That section holds two 16-byte entries, ending at 208,
  // where the three code bytes follow.
  const std::size_t dynamic_at = header_size + segments * entry_size;
  const std::size_t dynamic_size = m.flags_1 ? 2 * pick(sizeof(Elf32_Dyn), sizeof(Elf64_Dyn)) : 0;
  File file(dynamic_at + dynamic_size, 0);
  file.insert(file.end(), {0x90, 0x90, 0xc3});
  // Writes the low `width` bytes of value at `at`, lowest byte first for little-endian and last
  // for big-endian. put(0, 2, 0x1234) writes 34 12 in little-endian order and 12 34 in big-endian
  // order.
  auto put = [&](std::size_t at, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i) {
      file[m.byte_order == ELFDATA2MSB ? at + width - 1 - i : at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  std::memcpy(file.data(), ELFMAG, SELFMAG);
  file[EI_CLASS] = m.elf_class;
  file[EI_DATA] = m.byte_order;
  file[EI_VERSION] = EV_CURRENT;
  put(pick(offsetof(Elf32_Ehdr, e_type), offsetof(Elf64_Ehdr, e_type)), 2, m.type);
  put(pick(offsetof(Elf32_Ehdr, e_machine), offsetof(Elf64_Ehdr, e_machine)), 2, m.machine);
  put(pick(offsetof(Elf32_Ehdr, e_version), offsetof(Elf64_Ehdr, e_version)), 4, EV_CURRENT);
  // The entry point is the address of the three code bytes appended at the end of the file.
  put(pick(offsetof(Elf32_Ehdr, e_entry), offsetof(Elf64_Ehdr, e_entry)), word, kMadeAddress + file.size() - 3);
  put(pick(offsetof(Elf32_Ehdr, e_phoff), offsetof(Elf64_Ehdr, e_phoff)), word, header_size);
  put(pick(offsetof(Elf32_Ehdr, e_ehsize), offsetof(Elf64_Ehdr, e_ehsize)), 2, header_size);
  put(pick(offsetof(Elf32_Ehdr, e_phentsize), offsetof(Elf64_Ehdr, e_phentsize)), 2, entry_size);
  put(pick(offsetof(Elf32_Ehdr, e_phnum), offsetof(Elf64_Ehdr, e_phnum)), 2, segments);
  auto segment = [&](std::size_t index, std::uint32_t type, std::uint64_t offset, std::uint64_t size) {
    const std::size_t at = header_size + index * entry_size;
    put(at, 4, type);
    // Every segment is readable and executable. p_paddr and p_align are never written, so they
    // stay 0.
    put(at + pick(offsetof(Elf32_Phdr, p_flags), offsetof(Elf64_Phdr, p_flags)), 4, PF_R | PF_X);
    put(at + pick(offsetof(Elf32_Phdr, p_offset), offsetof(Elf64_Phdr, p_offset)), word, offset);
    put(at + pick(offsetof(Elf32_Phdr, p_vaddr), offsetof(Elf64_Phdr, p_vaddr)), word, kMadeAddress + offset);
    put(at + pick(offsetof(Elf32_Phdr, p_filesz), offsetof(Elf64_Phdr, p_filesz)), word, size);
    put(at + pick(offsetof(Elf32_Phdr, p_memsz), offsetof(Elf64_Phdr, p_memsz)), word, size);
  };
  // The one PT_LOAD maps the whole file from offset 0, headers included, at kMadeAddress.
  segment(0, PT_LOAD, 0, file.size());
  if (m.flags_1) {
    segment(1, PT_DYNAMIC, dynamic_at, dynamic_size);
    put(dynamic_at, word, DT_FLAGS_1);
    put(dynamic_at + word, word, *m.flags_1);  // DT_NULL follows: the bytes are zero
  }
  return file;
}

// One row: the file, the identity it is judged against, the exact expected error (or none), and
// whether to start the file as well.
struct Case {
  std::string name;
  File file;
  ElfIdentity machine;
  std::optional<std::string> error;  // the whole text; none when accepted
  Kernel kernel = Kernel::not_asked;  // what starting the file does on this machine
};

// An unexpected acceptance is reported with the row's name and is not compared. Starting the file,
// when asked, happens whatever the check said.
void expect_outcomes(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto result = updater::check_executable(c.file, c.machine);
    if (!c.error) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
    } else if (result.has_value()) {
      ADD_FAILURE() << c.name << ": accepted";
    } else {
      EXPECT_EQ(result.error(), *c.error) << c.name;
    }
    if (c.kernel != Kernel::not_asked) {
      EXPECT_EQ(start(c.file), c.kernel) << c.name << ", started";
    }
  }
}

// Adding any size above 7 to this offset wraps past 2^64. Rows using it show that a wrapped end is
// still reported as lying outside the file.
constexpr std::uint64_t kNearTheEnd = ~std::uint64_t{0} - 7;  // an offset 8 bytes short of 2^64

TEST(ExecutableCheck, ARealProgramAndItsBrokenVariants) {
  const auto running = updater::running_identity();
  ASSERT_TRUE(running.has_value()) << running.error();
  // The helpers read Elf64 structures, so on a 32-bit machine the test is skipped, not failed.
  if (running->elf_class != ELFCLASS64) GTEST_SKIP() << "the variants are made for 64-bit machines";
  const ElfIdentity machine = *running;
  const File program = read_bytes(VELARIND_TEST_PROGRAM);
  const File static_pie = read_bytes(VELARIND_TEST_STATIC_PIE);
  const File library = read_bytes(VELARIND_TEST_LIBRARY);
  ASSERT_GT(program.size(), sizeof(Elf64_Ehdr));

  const auto size = program.size();
  // Builds the shared tail of the bounds errors. For example, (64, 728, 100) gives "(offset 64,
  // 728 bytes) lies outside the file of 100 bytes".
  const auto outside_the_file = [](std::uint64_t offset, std::uint64_t bytes, std::size_t file_size) {
    return "(offset " + std::to_string(offset) + ", " + std::to_string(bytes) + " bytes) lies outside the file of " +
           std::to_string(file_size) + " bytes";
  };
  const Elf64_Ehdr header = header_of(program);
  // The expected texts give the table at its original offset with e_phnum × 56 bytes.
  const std::uint64_t table_size = header.e_phnum * sizeof(Elf64_Phdr);
  const std::size_t last_load = indexes_of(program, PT_LOAD).back();
  const Elf64_Phdr last = segment_at(program, last_load);
  const std::size_t interp = indexes_of(program, PT_INTERP).front();
  const Elf64_Phdr interp_segment = segment_at(program, interp);
  const std::string interpreter = interpreter_bytes(program);
  // The path must hold exactly one NUL, at its end, because with_interpreter and the substr calls
  // below depend on it.
  ASSERT_EQ(interpreter.find('\0'), interpreter.size() - 1) << "the test program's interpreter path";
  // The same length as the real path, so with_interpreter can write it in place. For a 28-byte
  // path, 27 characters plus the NUL, this is '/' plus 26 'z' characters, and the NUL is added
  // when it is written.
  const std::string missing = "/" + std::string(interpreter.size() - 2, 'z');
  // Taken from the static PIE, since the "dynamic section past the end" row moves that file's
  // section to 8 bytes before its end.
  const Elf64_Phdr dynamic = segment_at(static_pie, indexes_of(static_pie, PT_DYNAMIC).front());
  const File fixed = read_bytes(VELARIND_TEST_FIXED_PROGRAM);
  // Page size, end of user space and lowest address appear in the expected texts, so they are read
  // from this machine.
  const updater::LoaderLimits limits = updater::loader_limits().value();
  const std::vector<std::size_t> loads = indexes_of(program, PT_LOAD);
  // Starts at loads.size(), meaning none found, and takes the first PT_LOAD that has PF_X.
  std::size_t code = loads.size();  // the first executable one
  for (const std::size_t i : loads) {
    if ((segment_at(program, i).p_flags & PF_X) != 0 && code == loads.size()) code = i;
  }
  ASSERT_NE(code, loads.size()) << "the test program has no executable segment";
  const Elf64_Phdr code_segment = segment_at(program, code);
  // The PT_LOAD that follows the code segment in table order; .at() throws if the code segment is
  // the last one.
  const std::size_t after_code = loads.at(static_cast<std::size_t>(std::ranges::find(loads, code) - loads.begin()) + 1);
  const Elf64_Phdr data_before_last = segment_at(program, loads.at(loads.size() - 2));
  const std::size_t fixed_first = indexes_of(fixed, PT_LOAD).front();
  // The same refusal fits a plain shared library and a static PIE that has lost its PIE flag or
  // its dynamic section. With no interpreter named, DF_1_PIE in DT_FLAGS_1 is what the check uses
  // to tell a program from a library.
  const std::string library_refusal =
      "it is a shared library, not a program: it names no interpreter and is not marked as a position-independent "
      "executable";

  // Rows with a Kernel value are also started. Some refused files still run, namely the rows with
  // segments out of order or overlapping, so the check refuses more than the kernel does. The
  // header counts hinge on 64 KiB: 1170 × 56 = 65520 bytes fits, while 1171 × 56 = 65576 does not.
  const std::vector<Case> cases = {
      {"the program", program, machine, std::nullopt, Kernel::runs},
      {"a static PIE (no interpreter, marked as a PIE)", static_pie, machine, std::nullopt, Kernel::runs},
      {"a program linked at fixed addresses", fixed, machine, std::nullopt, Kernel::runs},
      {"bytes appended after the last segment",
       [&] {
         // The appended bytes lie past every segment, so no mapping covers them and the program
         // still runs.
         File f = program;
         f.insert(f.end(), 5000, 0xee);
         return f;
       }(),
       machine, std::nullopt, Kernel::runs},
      // The kernel reads up to 64 KiB of program headers, far more than a page of them.
      {"80 program headers", with_headers(program, 80), machine, std::nullopt, Kernel::runs},
      {"1170 program headers (65520 bytes)", with_headers(program, 1170), machine, std::nullopt, Kernel::runs},
      {"1171 program headers", with_headers(program, 1171), machine,
       "it has 1171 program headers, more than the kernel reads (1170)", Kernel::fails},

      {"the header only", cut(program, sizeof(Elf64_Ehdr)), machine,
       "its program-header table " + outside_the_file(header.e_phoff, table_size, sizeof(Elf64_Ehdr))},
      {"the header cut short", cut(program, sizeof(Elf64_Ehdr) - 1), machine, "its ELF header is cut short"},
      {"the table cut off", cut(program, header.e_phoff + table_size - 1), machine,
       "its program-header table " + outside_the_file(header.e_phoff, table_size, header.e_phoff + table_size - 1)},
      {"identification version 0", [&] { File f = program; f[EI_VERSION] = 0; return f; }(), machine,
       "its ELF identification version is 0, not the current 1"},
      {"version 0", with_header(program, [](Elf64_Ehdr& h) { h.e_version = 0; }), machine,
       "its ELF version is 0, not the current 1"},
      {"header size 7", with_header(program, [](Elf64_Ehdr& h) { h.e_ehsize = 7; }), machine,
       "its ELF header size is 7 bytes, a 64-bit ELF header has 64"},
      {"program headers of the 32-bit size", with_header(program, [](Elf64_Ehdr& h) { h.e_phentsize = 32; }), machine,
       "its program headers are 32 bytes each, a 64-bit ELF file's have 56"},
      {"no program headers", with_header(program, [](Elf64_Ehdr& h) { h.e_phnum = 0; }), machine,
       "it has no program headers"},
      {"65535 program headers", with_header(program, [](Elf64_Ehdr& h) { h.e_phnum = 65535; }), machine,
       "it has 65535 program headers, more than the kernel reads (1170)", Kernel::fails},
      {"table offset past the end", with_header(program, [&](Elf64_Ehdr& h) { h.e_phoff = size; }), machine,
       "its program-header table " + outside_the_file(size, table_size, size)},
      {"table offset near 2^64", with_header(program, [&](Elf64_Ehdr& h) { h.e_phoff = kNearTheEnd; }), machine,
       "its program-header table " + outside_the_file(kNearTheEnd, table_size, size)},
      {"absurd header", with_header([&] { File f = program; f[EI_VERSION] = 0; return f; }(),
                                    [](Elf64_Ehdr& h) {
                                      // Three more faults are added on top of identification
                                      // version 0. The expected error names only that version, so
                                      // it is checked before these.
                                      h.e_phoff = kNearTheEnd;
                                      h.e_phnum = 65535;
                                      h.e_ehsize = 7;
                                    }),
       machine, "its ELF identification version is 0, not the current 1"},

      {"last loadable segment one byte past the end",
       with_segment(program, last_load, [&](Elf64_Phdr& s) { s.p_filesz = size - s.p_offset + 1; }), machine,
       "its loadable segment " + std::to_string(last_load) + " " +
           outside_the_file(last.p_offset, size - last.p_offset + 1, size)},
      {"loadable segment whose offset wraps around",
       with_segment(program, last_load, [&](Elf64_Phdr& s) { s.p_offset = kNearTheEnd; }), machine,
       "its loadable segment " + std::to_string(last_load) + " " + outside_the_file(kNearTheEnd, last.p_filesz, size)},
      {"loadable segment whose size wraps around",
       with_segment(program, last_load, [&](Elf64_Phdr& s) { s.p_filesz = kNearTheEnd; }), machine,
       "its loadable segment " + std::to_string(last_load) + " " + outside_the_file(last.p_offset, kNearTheEnd, size)},
      {"no loadable segment", with_segments(program, PT_LOAD, [](Elf64_Phdr& s) { s.p_type = PT_NULL; }), machine,
       "it has no loadable segment"},
      {"loadable segment with more bytes in the file than in memory",
       with_segment(program, last_load, [](Elf64_Phdr& s) { s.p_memsz = s.p_filesz - 1; }), machine,
       "its loadable segment " + std::to_string(last_load) + " has " + std::to_string(last.p_filesz) +
           " bytes in the file but room for only " + std::to_string(last.p_filesz - 1) + " in memory"},

      {"interpreter path ending one byte before its NUL",
       with_segment(program, interp, [](Elf64_Phdr& s) { s.p_filesz -= 1; }), machine,
       "its interpreter path is not NUL-terminated"},
      {"interpreter path without its NUL",
       with_interpreter(program, [](std::string& path) { path.back() = 'x'; }), machine,
       "its interpreter path is not NUL-terminated"},
      {"interpreter segment of no bytes", with_segment(program, interp, [](Elf64_Phdr& s) { s.p_filesz = 0; }),
       machine, "its interpreter path is not NUL-terminated"},
      {"interpreter path past the end", with_segment(program, interp, [&](Elf64_Phdr& s) { s.p_offset = size; }),
       machine, "its interpreter path " + outside_the_file(size, interp_segment.p_filesz, size)},
      {"interpreter path whose offset wraps around",
       with_segment(program, interp, [&](Elf64_Phdr& s) { s.p_offset = kNearTheEnd; }), machine,
       "its interpreter path " + outside_the_file(kNearTheEnd, interp_segment.p_filesz, size)},
      {"empty interpreter path", with_interpreter(program, [](std::string& path) { path.front() = '\0'; }), machine,
       "its interpreter path is empty"},
      {"relative interpreter path", with_interpreter(program, [](std::string& path) { path.front() = 'x'; }), machine,
       "its interpreter path \"x" + interpreter.substr(1, interpreter.size() - 2) + "\" is not absolute"},
      {"the program without its interpreter (still marked as a PIE, still needing the C library)",
       with_segments(program, PT_INTERP, [](Elf64_Phdr& s) { s.p_type = PT_NULL; }), machine,
       "it needs shared libraries but names no interpreter to load them"},
      {"interpreter missing on this machine",
       with_interpreter(program, [&](std::string& path) { path = missing + '\0'; }), machine,
       "its interpreter \"" + missing + "\" does not exist on this machine"},

      {"a plain shared library", library, machine, library_refusal},
      {"a static PIE without its PIE flag", without_pie_flag(static_pie), machine, library_refusal},
      {"a static PIE without its dynamic section",
       with_segments(static_pie, PT_DYNAMIC, [](Elf64_Phdr& s) { s.p_type = PT_NULL; }), machine, library_refusal},
      {"a static PIE whose dynamic section lies past the end",
       with_segments(static_pie, PT_DYNAMIC, [&](Elf64_Phdr& s) { s.p_offset = static_pie.size() - 8; }), machine,
       "its dynamic section " + outside_the_file(static_pie.size() - 8, dynamic.p_filesz, static_pie.size())},

      {"code segment whose address is off its file offset's place in a page",
       with_segment(program, code, [](Elf64_Phdr& s) { s.p_vaddr += 0x10, s.p_paddr += 0x10; }), machine,
       "its loadable segment " + std::to_string(code) + " has file offset " + hex(code_segment.p_offset) +
           " but address " + hex(code_segment.p_vaddr + 0x10) + ": the two must agree modulo the page size, " +
           std::to_string(limits.page_size),
       Kernel::fails},
      {"a segment of zeroed memory only, off the page grid",
       with_segment(program, indexes_of(program, PT_NOTE).back(),
                    [&](Elf64_Phdr& s) {
                      const std::uint64_t end = last.p_vaddr + last.p_memsz;
                      // The PT_NOTE slot is reused, so the header count stays the same. The
                      // segment maps no file bytes and has 0x100 bytes of memory; its address is
                      // off the page grid while its offset is 0, and it is still accepted.
                      s = {PT_LOAD, PF_R | PF_W, 0, end + 0x2010, end + 0x2010, 0, 0x100, 0x1000};
                    }),
       machine, std::nullopt, Kernel::runs},
      {"a segment reaching past user space", with_segment(program, last_load, [&](Elf64_Phdr& s) {
         // A memory size as large as the end of user space carries the segment past that end from
         // any non-zero address.
         s.p_memsz = limits.user_space_end;
       }),
       machine,
       "its loadable segment " + std::to_string(last_load) + " (address " + hex(last.p_vaddr) + ", " +
           std::to_string(limits.user_space_end) + " bytes) reaches past the end of user space at " +
           hex(limits.user_space_end),
       Kernel::fails},
      {"a program at fixed addresses whose first segment lies at address 0",
       with_segment(fixed, fixed_first, [](Elf64_Phdr& s) { s.p_vaddr = s.p_paddr = s.p_offset; }), machine,
       "its loadable segment " + std::to_string(fixed_first) + " lies at address " +
           hex(segment_at(fixed, fixed_first).p_offset) + ", below the lowest address a program may map here (" +
           hex(limits.lowest_address) + ")",
       Kernel::fails},
      // The kernel maps such segments one over the other and this program survives it; the
      // format forbids both, and the reader refuses a file without one meaning in memory.
      {"segments out of address order", with_swapped(program, code, after_code), machine,
       "its loadable segment " + std::to_string(after_code) + " (address " + hex(code_segment.p_vaddr) +
           ") lies below segment " + std::to_string(code) + " (address " +
           hex(segment_at(program, after_code).p_vaddr) + "): loadable segments must come in address order",
       Kernel::runs},
      {"segments that overlap in memory",
       with_segment(program, loads.at(loads.size() - 2),
                    [&](Elf64_Phdr& s) { s.p_memsz = last.p_vaddr - s.p_vaddr + 1; }),
       machine,
       "its loadable segment " + std::to_string(last_load) + " (address " + hex(last.p_vaddr) + ") overlaps segment " +
           std::to_string(loads.at(loads.size() - 2)) + " (" + hex(data_before_last.p_vaddr) + " to " +
           hex(last.p_vaddr + 1) + ") in memory",
       Kernel::runs},
      // The page is mapped as the later segment asks: here without the code's permission to run.
      {"a segment sharing the code's last page, read-only",
       with_segment(program, after_code,
                    [&](Elf64_Phdr& s) {
                      const std::uint64_t end = code_segment.p_vaddr + code_segment.p_memsz;
                      // Offset and address are both set 0x10 past the code segment's end in
                      // memory, and the segment keeps its own permissions. The expected text takes
                      // the shared page as that value rounded down to 4096.
                      s.p_offset = s.p_vaddr = s.p_paddr = end + 0x10;
                      s.p_filesz = s.p_memsz = 0x10;
                    }),
       machine,
       "its loadable segment " + std::to_string(after_code) + " shares the page at " +
           hex((code_segment.p_vaddr + code_segment.p_memsz + 0x10) & ~std::uint64_t{0xfff}) + " with segment " +
           std::to_string(code) + " but maps it otherwise, so that segment's bytes there are not what it asks for",
       Kernel::fails},
      {"entry point in a segment that is not executable",
       with_header(program, [&](Elf64_Ehdr& h) { h.e_entry = segment_at(program, after_code).p_vaddr; }), machine,
       "its entry point " + hex(segment_at(program, after_code).p_vaddr) + " lies in no executable segment",
       Kernel::fails},
      {"entry point past every segment",
       with_header(program, [&](Elf64_Ehdr& h) { h.e_entry = last.p_vaddr + last.p_memsz + 0x10000; }), machine,
       "its entry point " + hex(last.p_vaddr + last.p_memsz + 0x10000) + " lies in no executable segment",
       Kernel::fails},
      {"interpreter path at an address no segment maps",
       with_segment(program, interp, [&](Elf64_Phdr& s) { s.p_vaddr = s.p_paddr = last.p_vaddr + 0x100000; }),
       machine,
       "its interpreter path (address " + hex(last.p_vaddr + 0x100000) + ", " +
           std::to_string(interp_segment.p_filesz) + " bytes) lies in no loadable segment",
       Kernel::fails},
      {"program-header table in no segment", with_table_past_the_segments(program), machine,
       "its program-header table (offset " + std::to_string(size) + ", " + std::to_string(table_size) +
           " bytes) lies in no loadable segment",
       Kernel::fails},

      {"the program as a relocatable object", with_header(program, [](Elf64_Ehdr& h) { h.e_type = ET_REL; }),
       machine, "it is a relocatable object file, not an executable"},
  };
  expect_outcomes(cases);
}

TEST(ExecutableCheck, ClassByteOrderAndMachineAreTheRunningExecutables) {
  // Hand-made files are judged against a given identity, so other classes, byte orders and
  // machines are tried without running anything, and no row is started. Four magic bytes alone
  // count as an ELF file cut short, while fewer bytes, or other bytes, count as no ELF file at
  // all. A machine with no name is shown by number: 0x1234 is 4660.
  const File program = made({});
  const std::vector<Case> cases = {
      {"executable", program, kX86_64, std::nullopt},
      {"big-endian executable", made({.byte_order = ELFDATA2MSB, .machine = EM_PPC64}), kPowerPc64BigEndian,
       std::nullopt},
      {"32-bit executable", made({.elf_class = ELFCLASS32, .machine = EM_386}), kX86, std::nullopt},
      {"32-bit big-endian static PIE",
       made({.elf_class = ELFCLASS32, .byte_order = ELFDATA2MSB, .machine = EM_PPC, .type = ET_DYN,
             .flags_1 = DF_1_PIE | DF_1_NOW}),
       kPowerPcBigEndian, std::nullopt},
      {"32-bit big-endian shared library",
       made({.elf_class = ELFCLASS32, .byte_order = ELFDATA2MSB, .machine = EM_PPC, .type = ET_DYN,
             .flags_1 = DF_1_NOW}),
       kPowerPcBigEndian,
       "it is a shared library, not a program: it names no interpreter and is not marked as a "
       "position-independent executable"},
      {"big-endian static PIE",
       made({.byte_order = ELFDATA2MSB, .machine = EM_PPC64, .type = ET_DYN, .flags_1 = DF_1_PIE}),
       kPowerPc64BigEndian, std::nullopt},
      {"shell script", bytes("#!/bin/sh\necho hi\n"), kX86_64, "it is not an ELF file"},
      {"empty", {}, kX86_64, "it is not an ELF file"},
      {"first three magic bytes", bytes("\x7f" "EL"), kX86_64, "it is not an ELF file"},
      {"magic only", bytes("\x7f" "ELF"), kX86_64, "its ELF header is cut short"},
      {"header cut short", cut(program, sizeof(Elf64_Ehdr) - 1), kX86_64, "its ELF header is cut short"},
      {"32-bit", made({.elf_class = ELFCLASS32, .machine = EM_386}), kX86_64,
       "it is a 32-bit ELF file, this machine runs 64-bit ones"},
      {"32-bit header of x86-64 (x32)", made({.elf_class = ELFCLASS32}), kX86_64,
       "it is a 32-bit ELF file, this machine runs 64-bit ones"},
      {"64-bit on a 32-bit machine", made({.machine = EM_386}), kX86,
       "it is a 64-bit ELF file, this machine runs 32-bit ones"},
      {"no class", [&] { File f = program; f[EI_CLASS] = ELFCLASSNONE; return f; }(), kX86_64,
       "its ELF class 0 is neither 32-bit nor 64-bit"},
      {"big-endian", made({.byte_order = ELFDATA2MSB}), kX86_64,
       "it is a big-endian ELF file, this machine runs little-endian ones"},
      {"unknown byte order", [&] { File f = program; f[EI_DATA] = 7; return f; }(), kX86_64,
       "its ELF byte order 7 is unknown"},
      {"AArch64", made({.machine = EM_AARCH64, .type = ET_DYN}), kX86_64,
       "it is built for AArch64, this machine is x86-64"},
      {"a machine without a name here", made({.machine = 0x1234}), kX86_64,
       "it is built for ELF machine 4660, this machine is x86-64"},
      {"relocatable object", made({.type = ET_REL}), kX86_64, "it is a relocatable object file, not an executable"},
      {"core dump", made({.type = ET_CORE}), kX86_64, "it is a core dump, not an executable"},
  };
  expect_outcomes(cases);
}

TEST(ExecutableCheck, TheInterpreterIsLookedForOnThisMachine) {
  test_support::TempDir dir;
  const auto plain = dir.path() / "plain";
  // Mode 0644: the file exists but has no execute permission.
  test_support::write_file(plain, "not executable");
  ::chmod(plain.c_str(), 0644);
  const auto tool = dir.path() / "tool";
  std::filesystem::copy_file(VELARIND_TEST_STATIC_PIE, tool);
  ::chmod(tool.c_str(), 0755);
  const auto script = dir.path() / "script";
  test_support::write_file(script, "#!/bin/sh\n");
  ::chmod(script.c_str(), 0755);
  const auto link = dir.path() / "link";
  // A symlink to an accepted interpreter is accepted too.
  ASSERT_EQ(::symlink(tool.c_str(), link.c_str()), 0);
  // A copy of this machine's dynamic loader, and files the kernel opens as an interpreter and
  // then cannot load.
  const File program = read_bytes(VELARIND_TEST_PROGRAM);
  const std::string program_interpreter = interpreter_bytes(program);
  // The interpreter path without its trailing NUL is the file copied.
  const File loader_bytes = read_bytes(program_interpreter.substr(0, program_interpreter.size() - 1));
  // Writes the bytes under `name` in the temporary directory with mode 0755 and returns the path.
  const auto put = [&](const char* name, const File& bytes) {
    const auto path = dir.path() / name;
    test_support::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ::chmod(path.c_str(), 0755);
    return path;
  };
  const auto loader = put("loader", loader_bytes);
  const auto object = put("object", with_header(loader_bytes, [](Elf64_Ehdr& h) { h.e_type = ET_REL; }));
  const std::size_t first_load = indexes_of(loader_bytes, PT_LOAD).front();
  const Elf64_Phdr first = segment_at(loader_bytes, first_load);
  // Moving the address 0x10 while the offset stays puts the two out of agreement modulo the page
  // size.
  const auto misaligned = put("misaligned", with_segment(loader_bytes, first_load, [](Elf64_Phdr& s) {
                                s.p_vaddr += 0x10, s.p_paddr += 0x10;
                              }));

  const ElfIdentity machine = updater::running_identity().value();
  const updater::LoaderLimits limits = updater::loader_limits().value();
  // A 64-bit big-endian identity, under which the same static PIE is refused.
  const ElfIdentity other = {ELFCLASS64, ELFDATA2MSB, EM_PPC64};
  struct Lookup {
    std::string path;
    std::optional<std::string> error;
    std::optional<ElfIdentity> machine = std::nullopt;  // the running executable's when none
  };
  // The interpreter gets the same load check as a program, and its error follows "cannot be
  // loaded:". A path that runs through a regular file, plain/below, counts as missing. Bytes that
  // are not printable, and the quote, are shown as \x escapes: newline as 0x0a, DEL as 0x7f and
  // '"' as 0x22.
  const std::vector<Lookup> lookups = {
      {tool.string(), std::nullopt},
      {link.string(), std::nullopt},
      {loader.string(), std::nullopt},
      // The kernel loads an interpreter as an ELF file of its own machine, never as a script.
      {script.string(), "its interpreter \"" + script.string() + "\" is not a program of this machine"},
      {tool.string(), "its interpreter \"" + tool.string() + "\" is not a program of this machine", other},
      // The kernel loads an interpreter as it loads a program, up to its entry point.
      {object.string(), "its interpreter \"" + object.string() +
                            "\" cannot be loaded: it is a relocatable object file, not an executable"},
      {misaligned.string(), "its interpreter \"" + misaligned.string() + "\" cannot be loaded: its loadable segment " +
                                std::to_string(first_load) + " has file offset " + hex(first.p_offset) +
                                " but address " + hex(first.p_vaddr + 0x10) +
                                ": the two must agree modulo the page size, " + std::to_string(limits.page_size)},
      {plain.string(), "its interpreter \"" + plain.string() + "\" is not executable here"},
      {dir.path().string(), "its interpreter \"" + dir.path().string() + "\" is not a regular file"},
      {(dir.path() / "missing").string(),
       "its interpreter \"" + (dir.path() / "missing").string() + "\" does not exist on this machine"},
      {(plain / "below").string(),
       "its interpreter \"" + (plain / "below").string() + "\" does not exist on this machine"},
      // The text stays one line, whatever bytes the path holds.
      {"/no\nsuch\x7f\"file", "its interpreter \"/no\\x0asuch\\x7f\\x22file\" does not exist on this machine"},
  };
  for (const auto& l : lookups) {
    // A row without a machine uses the running identity.
    const auto result = updater::interpreter_on_this_machine(l.path, l.machine.value_or(machine), limits);
    if (!l.error) {
      EXPECT_TRUE(result.has_value()) << l.path << ": " << result.error();
    } else if (result.has_value()) {
      ADD_FAILURE() << l.path << ": accepted";
    } else {
      EXPECT_EQ(result.error(), *l.error);
    }
  }

  // The package's interpreter path is what is looked for, and the look-up's answer is the check's.
  const auto refused = updater::check_executable(
      program, updater::running_identity().value(),
      [](const std::string& path, const ElfIdentity&, const updater::LoaderLimits&) -> std::expected<void, std::string> {
        // check_executable takes the look-up as its third argument. Here the look-up always
        // refuses, so the check's error is exactly its text, and that text shows the path passed:
        // the program's interpreter without its NUL.
        return std::unexpected("looked for " + path);
      });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "looked for " + program_interpreter.substr(0, program_interpreter.size() - 1));

  // What the kernel makes of the program with each of them as its interpreter.
  expect_outcomes({
      {"a copy of the dynamic loader as the interpreter", with_interpreter_path(program, loader.string()), machine,
       std::nullopt, Kernel::runs},
      {"a relocatable object as the interpreter", with_interpreter_path(program, object.string()), machine,
       "its interpreter \"" + object.string() +
           "\" cannot be loaded: it is a relocatable object file, not an executable",
       Kernel::fails},
  });
}

TEST(ExecutableCheck, TheRunningExecutableIsOfTheMachineItWasBuiltFor) {
  const auto running = updater::running_identity();
  ASSERT_TRUE(running.has_value()) << running.error();
#if defined(__x86_64__) && !defined(__ILP32__)
  // Only x86-64 builds (not x32) and AArch64 builds compare a value; elsewhere the test only
  // checks that the identity can be read.
  EXPECT_EQ(*running, kX86_64);
#elif defined(__aarch64__)
  EXPECT_EQ(*running, (ElfIdentity{ELFCLASS64, ELFDATA2LSB, EM_AARCH64}));
#endif
}

}  // namespace
