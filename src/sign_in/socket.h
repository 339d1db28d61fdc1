// Owned sockets for the loopback sign-in listener.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace sign_in {

// Owns one socket descriptor and closes it when released. Move-only.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) noexcept : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  [[nodiscard]] int release() noexcept;
  void reset() noexcept;

 private:
  int fd_ = -1;
};

// The system's description of `error` (an errno value) with its code, as in
// "Address already in use (os error 98)".
[[nodiscard]] std::string socket_error_text(int error);

struct LoopbackListener {
  Socket socket;
  std::uint16_t port = 0;
};

// A TCP listener on 127.0.0.1 at a port the system picks: backlog 128, close-on-exec,
// non-blocking. A failure returns the socket error's text; a socket already created is closed.
[[nodiscard]] std::expected<LoopbackListener, std::string> open_loopback_listener();

}  // namespace sign_in
