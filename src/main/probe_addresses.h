// The socket-level steps of the reachability probe, for probe.cpp and its tests.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace app {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The addresses to try for `host`, in the order to try them. A literal IPv4 address, or an IPv6
// address with or without its URL brackets, gives exactly that address, with no lookup; any other
// name goes to the system resolver for stream sockets. None when the lookup fails.
[[nodiscard]] std::optional<std::vector<SocketAddress>> probe_addresses(std::string_view host,
                                                                        std::uint16_t port);

// One TCP connection attempt, given up after `timeout`. True once the handshake has completed.
[[nodiscard]] bool connects_within(const SocketAddress& address,
                                   std::chrono::milliseconds timeout) noexcept;

}  // namespace app
