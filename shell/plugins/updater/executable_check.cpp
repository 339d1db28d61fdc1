#include "shell/plugins/updater/executable_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/posix/unique_fd.h"

namespace updater {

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
  auto identity = read_identity(std::span(bytes, got));
  if (!identity) return std::unexpected("the running executable cannot be read as ELF: " + identity.error());
  return *identity;
}

std::expected<void, std::string> interpreter_on_this_machine(const std::string& path) {
  const std::string shown = quoted_path(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      return std::unexpected("its interpreter " + shown + " does not exist on this machine");
    }
    return std::unexpected("its interpreter " + shown + " cannot be looked at: " + std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected("its interpreter " + shown + " is not a regular file");
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
    return std::unexpected("its interpreter " + shown + " is not executable here");
  }
  return {};
}

std::expected<void, std::string> check_executable(std::span<const std::uint8_t> file, const ElfIdentity& machine,
                                                  InterpreterCheck interpreter_exists) {
  const auto program = read_program(file, machine);
  if (!program) return std::unexpected(program.error());
  if (program->interpreter) return interpreter_exists(*program->interpreter);
  return {};
}

}  // namespace updater
