#include "shell/plugins/updater/executable_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "base/posix/unique_fd.h"

namespace updater {

namespace {

// Up to `most` bytes from the start of the file at `path`; the error is the errno of the open or
// read that failed.
std::expected<std::vector<std::uint8_t>, int> read_start(const char* path, std::size_t most) {
  posix::UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return std::unexpected(errno);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64 * 1024];
  while (bytes.size() < most) {
    const ssize_t n = ::read(file.get(), chunk, std::min(sizeof chunk, most - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

// What the kernel answers when this process asks for a page at an address.
enum class PageAnswer { mapped, below_lowest, past_end };

// Asks for one page at `address` without taking anything: a page that is already there counts
// as mapped, and a page mapped for the question is unmapped at once.
std::expected<PageAnswer, int> ask_for_page(std::uint64_t address, std::uint64_t page) {
  void* const wanted = reinterpret_cast<void*>(address);
  void* const at =
      ::mmap(wanted, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (at != MAP_FAILED) {
    ::munmap(at, page);
    // A kernel that ignores MAP_FIXED_NOREPLACE maps elsewhere, and cannot be asked this way.
    if (at != wanted) return std::unexpected(EOPNOTSUPP);
    return PageAnswer::mapped;
  }
  if (errno == EEXIST) return PageAnswer::mapped;
  if (errno == EPERM || errno == EACCES) return PageAnswer::below_lowest;
  if (errno == ENOMEM) return PageAnswer::past_end;
  return std::unexpected(errno);
}

// The first of the pages numbered [low, high) at which the kernel's answer is not `before`,
// when the answers are `before` up to some page and something else from there on; `high` when
// there is none.
std::expected<std::uint64_t, int> first_page_not(PageAnswer before, std::uint64_t low, std::uint64_t high,
                                                 std::uint64_t page) {
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    const auto answer = ask_for_page(middle * page, page);
    if (!answer) return std::unexpected(answer.error());
    if (*answer == before) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

std::expected<ElfIdentity, std::string> running_identity() {
  const auto header = read_start("/proc/self/exe", sizeof(Elf64_Ehdr));
  if (!header) return std::unexpected("cannot read the running executable: " + posix::os_error_text(header.error()));
  auto identity = read_identity(*header);
  if (!identity) return std::unexpected("the running executable cannot be read as ELF: " + identity.error());
  return *identity;
}

std::expected<LoaderLimits, std::string> loader_limits() {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return std::unexpected("cannot find the page size: " + posix::os_error_text(errno));
  const auto page = static_cast<std::uint64_t>(page_size);
  // The page of this very variable is mapped, so it lies between the two limits looked for.
  const std::uint64_t known = reinterpret_cast<std::uintptr_t>(&page) / page;
  const std::uint64_t pages = std::numeric_limits<std::uint64_t>::max() / page + 1;
  const auto failed = [](int error) {
    return std::unexpected("cannot find where this process may map memory: " + posix::os_error_text(error));
  };
  const auto lowest = first_page_not(PageAnswer::below_lowest, 0, known, page);
  if (!lowest) return failed(lowest.error());
  const auto end = first_page_not(PageAnswer::mapped, known + 1, pages, page);
  if (!end) return failed(end.error());
  if (*end == pages) return failed(EOVERFLOW);
  return LoaderLimits{page, *lowest * page, *end * page};
}

std::expected<void, std::string> interpreter_on_this_machine(const std::string& path, const ElfIdentity& machine,
                                                             const LoaderLimits& limits) {
  const std::string shown = quoted_path(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      return std::unexpected("its interpreter " + shown + " does not exist on this machine");
    }
    return std::unexpected("its interpreter " + shown + " cannot be looked at: " + posix::os_error_text(error));
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected("its interpreter " + shown + " is not a regular file");
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
    return std::unexpected("its interpreter " + shown + " is not executable here");
  }
  const auto bytes = read_start(path.c_str(), std::numeric_limits<std::size_t>::max());
  if (!bytes) {
    return std::unexpected("its interpreter " + shown + " cannot be read: " + posix::os_error_text(bytes.error()));
  }
  // The kernel loads an interpreter only as an ELF file of its own machine, never as a script.
  const auto identity = read_identity(*bytes);
  if (!identity || *identity != machine) {
    return std::unexpected("its interpreter " + shown + " is not a program of this machine");
  }
  if (auto loads = read_interpreter(*bytes, machine, limits); !loads) {
    return std::unexpected("its interpreter " + shown + " cannot be loaded: " + loads.error());
  }
  return {};
}

std::expected<void, std::string> check_executable(std::span<const std::uint8_t> file, const ElfIdentity& machine,
                                                  InterpreterCheck interpreter_exists) {
  const auto limits = loader_limits();
  if (!limits) return std::unexpected(limits.error());
  const auto program = read_program(file, machine, *limits);
  if (!program) return std::unexpected(program.error());
  if (program->interpreter) return interpreter_exists(*program->interpreter, machine, *limits);
  return {};
}

}  // namespace updater
