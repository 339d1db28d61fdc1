#include "src/main/probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/posix/unique_fd.h"
#include "src/main/probe_addresses.h"

namespace app {
namespace {

struct AddrInfoFree {
  void operator()(addrinfo* list) const noexcept { ::freeaddrinfo(list); }
};

bool set_blocking(int fd, bool blocking) noexcept {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) == 0;
}

// Waits until the connect under way on `fd` has ended one way or the other, or `timeout` passed.
// poll() rather than select(): select breaks on descriptors above FD_SETSIZE, which a process
// holding a web engine's many descriptors can reach.
bool wait_connect_end(int fd, std::chrono::milliseconds timeout) noexcept {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready == 0) return false;
    // A signal (a child process ending, say) interrupts poll whatever SA_RESTART says; that is
    // not the end of the wait.
    if (errno != EINTR) return false;
  }
}

SocketAddress literal_address(const in_addr& ip, std::uint16_t port) noexcept {
  SocketAddress out;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = ip;
  std::memcpy(&out.storage, &sa, sizeof sa);
  out.length = sizeof sa;
  return out;
}

SocketAddress literal_address(const in6_addr& ip, std::uint16_t port) noexcept {
  SocketAddress out;
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_port = htons(port);
  sa.sin6_addr = ip;
  std::memcpy(&out.storage, &sa, sizeof sa);
  out.length = sizeof sa;
  return out;
}

}  // namespace

std::optional<std::vector<SocketAddress>> probe_addresses(std::string_view host,
                                                          std::uint16_t port) {
  if (host.empty() || host.find('\0') != std::string_view::npos) return std::nullopt;

  // A URL writes an IPv6 host in brackets ("[::1]"). Handed to the resolver like that, it never
  // resolves, and a server at an IPv6 address would always count as unreachable; so the address
  // inside the brackets is what gets probed. Only an IPv6 address can stand in brackets.
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  const std::string text(bracketed ? host.substr(1, host.size() - 2) : host);

  in6_addr ip6{};
  if (::inet_pton(AF_INET6, text.c_str(), &ip6) == 1) {
    return std::vector<SocketAddress>{literal_address(ip6, port)};
  }
  if (bracketed) return std::nullopt;
  in_addr ip4{};
  if (::inet_pton(AF_INET, text.c_str(), &ip4) == 1) {
    return std::vector<SocketAddress>{literal_address(ip4, port)};
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(text.c_str(), service.c_str(), &hints, &found) != 0) return std::nullopt;
  const std::unique_ptr<addrinfo, AddrInfoFree> list(found);

  std::vector<SocketAddress> out;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addr == nullptr || ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    SocketAddress address;
    std::memcpy(&address.storage, ai->ai_addr, ai->ai_addrlen);
    address.length = ai->ai_addrlen;
    out.push_back(address);
  }
  return out;
}

bool connects_within(const SocketAddress& address, std::chrono::milliseconds timeout) noexcept {
  const posix::UniqueFd socket(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!socket.valid()) return false;
  if (!set_blocking(socket.get(), false)) return false;

  const int connected =
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length);
  const int connect_errno = errno;
  // Back to blocking before any waiting; the wait below does not depend on the mode.
  if (!set_blocking(socket.get(), true)) return false;
  if (connected == 0) return true;
  // EINTR: the handshake goes on in the background, as with EINPROGRESS.
  if (connect_errno != EINPROGRESS && connect_errno != EINTR) return false;

  if (!wait_connect_end(socket.get(), timeout)) return false;
  // Linux reports a socket writable also when its connect failed (refused, unreachable), so
  // the pending error decides, never writability alone.
  int pending = 0;
  socklen_t length = sizeof pending;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return false;
  return pending == 0;
}

bool server_reachable(std::string_view host, std::uint16_t port) noexcept {
  // Out of memory ends the process here (noexcept), as it does everywhere else.
  const auto addresses = probe_addresses(host, port);
  if (!addresses) return false;
  for (const SocketAddress& address : *addresses) {
    if (connects_within(address, kConnectTimeout)) return true;
  }
  return false;
}

bool server_reachable(const url::Url& start) noexcept {
  if (!start.has_host()) return false;
  const auto port = start.port_or_default();
  if (!port) return false;
  // The host as the URL writes it, brackets included; the address steps above deal with them.
  return server_reachable(start.hostname(), *port);
}

}  // namespace app
