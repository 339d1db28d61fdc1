#include "src/sign_in/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Socket, ListenerIsOnLoopbackNonBlockingAndNotInherited) {
  auto listener = sign_in::open_loopback_listener();
  ASSERT_TRUE(listener.has_value()) << listener.error();
  const int fd = listener->socket.get();
  EXPECT_NE(listener->port, 0);

  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(bound.sin_family, AF_INET);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(bound.sin_port), listener->port);

  int accepting = 0;
  socklen_t size = sizeof accepting;
  // SO_ACCEPTCONN reads 1 only once listen has been called on the socket.
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size), 0);
  EXPECT_EQ(accepting, 1);
  EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  // Two listeners never share a port.
  auto other = sign_in::open_loopback_listener();
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->port, listener->port);
}

TEST(Socket, ListenerFailureReportsTheSocketError) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  // A soft limit of zero descriptors makes the socket call fail with EMFILE.
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  auto listener = sign_in::open_loopback_listener();
  // The limit is restored before any ASSERT, since a failing ASSERT returns and would leave the
  // process unable to open files.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_FALSE(listener.has_value());
  EXPECT_EQ(listener.error(), "Too many open files (os error 24)");
}

}  // namespace
