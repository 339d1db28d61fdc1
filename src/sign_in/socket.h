// Owned sockets for the loopback sign-in listener.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/posix/unique_fd.h"

namespace sign_in {

// The listener and its connections are plain owned descriptors.
using Socket = posix::UniqueFd;

struct LoopbackListener {
  Socket socket;
  std::uint16_t port = 0;
};

// A TCP listener on 127.0.0.1 at a port the system picks: backlog 128, close-on-exec,
// non-blocking. A failure returns the socket error's text; a socket already created is closed.
[[nodiscard]] std::expected<LoopbackListener, std::string> open_loopback_listener();

}  // namespace sign_in
