#include "shell/window/private_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/posix/unique_fd.h"

namespace shell::detail {

namespace {

constexpr mode_t kOwnerOnly = 0700;

std::string failure(const std::filesystem::path& path, int error) {
  return path.string() + ": " + posix::os_error_text(error);
}

posix::UniqueFd open_directory(const std::filesystem::path& folder) {
  return posix::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// 0 when a file can be created in `directory`, otherwise the errno value that says why not. The
// permission bits alone do not tell: a read-only mount, an immutable folder or a full disk stop
// writes that the bits allow, and root writes where they do not.
int write_probe(int directory) {
  posix::UniqueFd probe(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (probe.valid()) return 0;
  const int error = errno;
  if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return error;
  // A file system without unnamed files (NFS, for one): a named one, removed at once.
  const std::string name = ".write-probe-" + std::to_string(::getpid());
  (void)::unlinkat(directory, name.c_str(), 0);  // left by a run that died here
  probe.reset(::openat(directory, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!probe.valid()) return errno;
  (void)::unlinkat(directory, name.c_str(), 0);
  return 0;
}

}  // namespace

std::expected<PrivateFolder, std::string> prepare_private_folder(const std::filesystem::path& folder) {
  bool created = false;
  posix::UniqueFd directory = open_directory(folder);
  if (!directory.valid() && errno == ENOENT) {
    struct stat link {};
    if (::lstat(folder.c_str(), &link) == 0) {
      // Something is there that leads nowhere. Making its target would be a guess at what the
      // user meant by the link.
      std::error_code ignored;
      return std::unexpected(folder.string() + " is a symbolic link to " +
                             std::filesystem::read_symlink(folder, ignored).string() + ", which does not exist");
    }
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && g_mkdir_with_parents(parent.c_str(), kOwnerOnly) != 0) {
      return std::unexpected(failure(parent, errno));
    }
    if (::mkdir(folder.c_str(), kOwnerOnly) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      return std::unexpected(failure(folder, errno));
    }
    directory = open_directory(folder);
  }
  if (!directory.valid()) return std::unexpected(failure(folder, errno));

  struct stat status {};
  if (::fstat(directory.get(), &status) != 0) return std::unexpected(failure(folder, errno));

  PrivateFolder result;
  if (status.st_uid != ::geteuid()) {
    // Its owner can read whatever is kept there, whatever its mode, and it is not ours to change.
    result.not_private = "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  } else {
    // A folder made here gets exactly 0700 whatever the umask took away. One found open to
    // others loses the group's and others' bits and keeps its owner's, which may be the user's
    // own choice (a read-only folder).
    const mode_t mode = status.st_mode & 07777;
    const mode_t wanted = created ? kOwnerOnly : (mode & ~mode_t{077});
    if (mode != wanted && ::fchmod(directory.get(), wanted) != 0) {
      result.not_private = "it is open to other users and cannot be made private: " + posix::os_error_text(errno);
    } else if (::fstat(directory.get(), &status) != 0) {
      return std::unexpected(failure(folder, errno));
    } else if ((status.st_mode & 077) != 0) {
      // A file system may accept the change and keep its own modes (one mounted with fixed
      // modes, for one): what counts is the mode the folder has now.
      char mode_text[8];
      std::snprintf(mode_text, sizeof mode_text, "%04o", static_cast<unsigned>(status.st_mode & 07777));
      result.not_private = std::string("it is open to other users and stays so (mode ") + mode_text + ")";
    }
  }
  if (const int error = write_probe(directory.get()); error != 0) result.unwritable = posix::os_error_text(error);
  return result;
}

}  // namespace shell::detail
