#include "shell/plugins/updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/posix/temp_file.h"
#include "base/posix/unique_fd.h"

namespace updater {
namespace {

#if defined(VELARIND_TEST_HOOKS)
std::atomic<testing::InstallStepHook> g_install_step_hook{nullptr};
void reached(InstallStep step, const std::filesystem::path& temp_file) {
  if (auto hook = g_install_step_hook.load(std::memory_order_acquire)) hook(step, temp_file);
}
#else
void reached(InstallStep, const std::filesystem::path&) {}
#endif

// Removes the temporary file unless the rename has taken it over.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

std::string system_error(std::string what, const std::filesystem::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

#if defined(VELARIND_TEST_HOOKS)
void testing::set_install_step_hook(InstallStepHook hook) noexcept {
  g_install_step_hook.store(hook, std::memory_order_release);
}
#endif

std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const std::string stem = "." + target.filename().string() + ".update-";
  // What killed installs left; a temporary that another running instance is writing is locked
  // and stays.
  (void)posix::remove_stale_temps(folder, stem);
  auto created = posix::create_locked_temp(folder, stem);
  if (!created) return std::unexpected(system_error("cannot create a temporary file in", folder, created.error()));
  // Open, and so locked, until the rename has taken it over: the guard (destroyed first)
  // removes it on failure while the lock still keeps other instances away.
  posix::UniqueFd file = std::move(created->fd);
  const std::filesystem::path temp = std::move(created->path);
  TempFileGuard guard(temp);
  reached(InstallStep::temp_file_created, temp);

  if (!write_all(file.get(), bytes)) return std::unexpected(system_error("cannot write", temp, errno));
  reached(InstallStep::written, temp);

  if (::fchmod(file.get(), 0755) != 0) return std::unexpected(system_error("cannot make executable", temp, errno));
  if (::fsync(file.get()) != 0) return std::unexpected(system_error("cannot flush", temp, errno));
  reached(InstallStep::flushed, temp);

  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return std::unexpected(system_error("cannot replace", target, errno));
  }
  guard.release();
  file.reset();  // the contents are on disk already; closing only gives up the lock
  reached(InstallStep::renamed, temp);

  posix::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
    return std::unexpected(system_error("replaced the file, but cannot flush its folder", folder, errno));
  }
  reached(InstallStep::folder_flushed, temp);
  return {};
}

}  // namespace updater
