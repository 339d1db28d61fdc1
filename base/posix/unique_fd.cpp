/*
 * Closes descriptors on reset and formats errno values as text.
 */
#include "base/posix/unique_fd.h"

#include <unistd.h>

#include <system_error>

namespace posix {

void UniqueFd::reset(int fd) noexcept {
  // Resetting to the descriptor already held keeps it open.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

}  // namespace posix
