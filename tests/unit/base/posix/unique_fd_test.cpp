/*
 * Checks posix::UniqueFd ownership on both ends of a pipe and the text of posix::os_error_text. A
 * move empties the source, release hands the descriptor back without closing it, and reset closes
 * it. The error text is expected to read as the system message followed by the errno value.
 */
#include "base/posix/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// Counts a descriptor as closed only when fcntl fails with EBADF. Because of the short-circuit,
// errno is read only after fcntl has failed.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(UniqueFd, ClosesOnceWhenReleasedMovedOrReset) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int read_end = fds[0];
  {
    posix::UniqueFd owner(read_end);
    posix::UniqueFd moved = std::move(owner);
    EXPECT_FALSE(owner.valid());
    EXPECT_TRUE(is_open(read_end));
  }
  EXPECT_FALSE(is_open(read_end));

  posix::UniqueFd write_end(fds[1]);
  const int raw = write_end.release();
  EXPECT_FALSE(write_end.valid());
  EXPECT_TRUE(is_open(raw));
  write_end.reset(raw);
  write_end.reset();
  EXPECT_FALSE(is_open(raw));
}

TEST(UniqueFd, ErrorTextIsTheSystemDescriptionWithTheCode) {
  EXPECT_EQ(posix::os_error_text(EADDRINUSE), "Address already in use (os error 98)");
  EXPECT_EQ(posix::os_error_text(EMFILE), "Too many open files (os error 24)");
}

}  // namespace
