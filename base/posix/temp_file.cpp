#include "base/posix/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <span>
#include <string>

namespace posix {
namespace {

constexpr std::size_t kRandomChars = 6;  // what mkostemp puts in place of "XXXXXX"

int lock(int fd, int how) {
  int rc;
  do rc = ::flock(fd, how);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// True when `path` still names the file open as `fd`.
bool names(const std::filesystem::path& path, int fd) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

bool is_temp_name(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + kRandomChars || !name.starts_with(stem)) return false;
  for (const char c : name.substr(stem.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string failed(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + os_error_text(error);
}

bool write_all(int fd, std::span<const std::byte> bytes) {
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

std::expected<LockedTempFile, int> create_locked_temp(const std::filesystem::path& folder, std::string_view stem) {
  // Another instance's clean-up may take a new file for a leftover in the moment before it is
  // locked, and remove it; then the name is gone and a fresh one is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = (folder / (std::string(stem) + "XXXXXX")).string();
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(errno);
    if (lock(fd.get(), LOCK_SH) != 0) {
      const int error = errno;
      ::unlink(name.c_str());
      return std::unexpected(error);
    }
    if (names(name, fd.get())) return LockedTempFile{std::move(fd), std::move(name)};
  }
  return std::unexpected(EEXIST);
}

std::size_t remove_stale_temps(const std::filesystem::path& folder, std::string_view stem) noexcept {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!is_temp_name(entry->d_name, stem)) continue;
    const std::filesystem::path path = folder / entry->d_name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (lock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live writer's
    // Holding the lock, re-check the name: a writer may have renamed its file meanwhile.
    if (names(path, fd.get()) && ::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::span<const std::byte> bytes,
                                              const ReplaceOptions& options) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const auto reached = [&](ReplaceStep step, const std::filesystem::path& temp) {
    if (options.after_step != nullptr) options.after_step(step, temp);
  };
  (void)remove_stale_temps(folder, options.temp_stem);
  auto created = create_locked_temp(folder, options.temp_stem);
  if (!created) return std::unexpected(failed("cannot create a temporary file in", folder, created.error()));
  // Open, and so locked, until the rename has taken it over: the guard, destroyed first, removes
  // it on failure while the lock still keeps other instances' clean-up away.
  UniqueFd file = std::move(created->fd);
  const std::filesystem::path temp = std::move(created->path);
  struct RemoveUnlessRenamed {
    const std::filesystem::path& path;
    bool renamed = false;
    ~RemoveUnlessRenamed() {
      if (!renamed) ::unlink(path.c_str());
    }
  } guard{temp};
  reached(ReplaceStep::temp_file_created, temp);

  if (!write_all(file.get(), bytes)) return std::unexpected(failed("cannot write", temp, errno));
  reached(ReplaceStep::written, temp);
  if (::fchmod(file.get(), options.mode) != 0) return std::unexpected(failed("cannot set the mode of", temp, errno));
  if (::fsync(file.get()) != 0) return std::unexpected(failed("cannot flush", temp, errno));
  reached(ReplaceStep::flushed, temp);

  if (options.vet) {
    // The kernel refuses to execute a file that is open for writing; a read-only descriptor
    // takes over the lock before the writing one lets go of it.
    UniqueFd reading(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!reading.valid() || lock(reading.get(), LOCK_SH) != 0) {
      return std::unexpected(failed("cannot reopen", temp, errno));
    }
    file = std::move(reading);
    if (auto verdict = options.vet(temp); !verdict) return std::unexpected(std::move(verdict.error()));
  }

  if (::rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(failed("cannot replace", target, errno));
  guard.renamed = true;
  file.reset();  // the contents are on disk already; closing only gives up the lock
  reached(ReplaceStep::renamed, temp);

  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || ::fsync(dir.get()) != 0) {
    return std::unexpected(failed("replaced the file, but cannot flush its folder", folder, errno));
  }
  reached(ReplaceStep::folder_flushed, temp);
  return {};
}

}  // namespace posix
