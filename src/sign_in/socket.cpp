#include "src/sign_in/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sign_in {

std::expected<LoopbackListener, std::string> open_loopback_listener() {
  // errno is read inside fail, right after the call that failed. Returning destroys socket, which
  // closes any descriptor already made.
  const auto fail = [] { return std::unexpected(posix::os_error_text(errno)); };

  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return fail();

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(0);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail();
  if (::listen(socket.get(), 128) != 0) return fail();

  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return fail();

  const int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail();

  return LoopbackListener{std::move(socket), ntohs(bound.sin_port)};
}

}  // namespace sign_in
