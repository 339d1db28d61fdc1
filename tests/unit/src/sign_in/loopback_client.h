// A plain blocking TCP client for talking to a listener on 127.0.0.1 in tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/sign_in/socket.h"

namespace sign_in::testing {

struct Connected {
  Socket socket;
  int error = 0;  // errno of a failed connect, 0 on success
};

inline Connected connect_loopback(std::uint16_t port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return {Socket(), errno};
  }
  // Bounds every later read so a listener that never answers fails the test instead of hanging it.
  const timeval timeout{.tv_sec = 15, .tv_usec = 0};
  (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return {std::move(socket), 0};
}

inline void send_text(const Socket& socket, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(socket.get(), text.data(), text.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Everything the peer sends until it closes (or the read time-out above hits).
inline std::string read_all(const Socket& socket) {
  std::string out;
  char chunk[1024];
  for (;;) {
    const ssize_t received = ::recv(socket.get(), chunk, sizeof chunk, 0);
    if (received <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(received));
  }
}

// True when something (data or a close) arrives within `wait`.
inline bool readable_within(const Socket& socket, std::chrono::milliseconds wait) {
  pollfd entry{.fd = socket.get(), .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

// Sends one request, optionally ends the sending side, and returns the whole answer.
inline std::string exchange(std::uint16_t port, std::string_view request, bool close_sending = false) {
  Connected client = connect_loopback(port);
  if (client.error != 0) return "connect failed: " + std::to_string(client.error);
  send_text(client.socket, request);
  if (close_sending) ::shutdown(client.socket.get(), SHUT_WR);
  return read_all(client.socket);
}

}  // namespace sign_in::testing
