#include "shell/plugins/updater/executable_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/posix/unique_fd.h"

namespace updater {

namespace {

struct HeaderBytes {
  std::uint8_t bytes[sizeof(Elf64_Ehdr)] = {};
  std::size_t size = 0;
};

// Up to an ELF header's worth of bytes from the start of the file at `path`; the error is the
// errno of the open or read that failed.
std::expected<HeaderBytes, int> read_header_bytes(const char* path) {
  posix::UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return std::unexpected(errno);
  HeaderBytes header;
  while (header.size < sizeof header.bytes) {
    const ssize_t n = ::read(file.get(), header.bytes + header.size, sizeof header.bytes - header.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    header.size += static_cast<std::size_t>(n);
  }
  return header;
}

}  // namespace

std::expected<ElfIdentity, std::string> running_identity() {
  const auto header = read_header_bytes("/proc/self/exe");
  if (!header) return std::unexpected("cannot read the running executable: " + posix::os_error_text(header.error()));
  auto identity = read_identity(std::span(header->bytes, header->size));
  if (!identity) return std::unexpected("the running executable cannot be read as ELF: " + identity.error());
  return *identity;
}

std::expected<void, std::string> interpreter_on_this_machine(const std::string& path, const ElfIdentity& machine) {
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
  // The kernel loads an interpreter only as an ELF file of its own machine.
  const auto header = read_header_bytes(path.c_str());
  if (!header) {
    return std::unexpected("its interpreter " + shown + " cannot be read: " + posix::os_error_text(header.error()));
  }
  const auto identity = read_identity(std::span(header->bytes, header->size));
  if (!identity || *identity != machine) {
    return std::unexpected("its interpreter " + shown + " is not a program of this machine");
  }
  return {};
}

std::expected<void, std::string> check_executable(std::span<const std::uint8_t> file, const ElfIdentity& machine,
                                                  InterpreterCheck interpreter_exists) {
  const auto program = read_program(file, machine);
  if (!program) return std::unexpected(program.error());
  if (program->interpreter) return interpreter_exists(*program->interpreter, machine);
  return {};
}

}  // namespace updater
