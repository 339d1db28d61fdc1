// Whether the web application's server can be reached: one TCP handshake with its host and port,
// nothing sent. Used once at start-up to choose between the start URL and the offline page, and
// again on every Retry.
//
// Blocks the calling thread for the name lookup plus up to kConnectTimeout per address. Holds no
// state: calls on several threads may run at the same time. Never fails: every fault is false.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/url/url.h"

namespace app {

// The longest one connection attempt may take.
inline constexpr std::chrono::milliseconds kConnectTimeout{4000};

// `host` is written as a URL writes it: a domain name, a dotted IPv4 address, or an IPv6 address
// in square brackets. True as soon as one address accepts the connection.
[[nodiscard]] bool server_reachable(std::string_view host, std::uint16_t port) noexcept;

// Probes the start URL's host at its explicit port, else its scheme's default port (443 for
// "https"). False for a URL without a host or without any port.
[[nodiscard]] bool server_reachable(const url::Url& start) noexcept;

}  // namespace app
