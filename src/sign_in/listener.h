// The loopback sign-in endpoint's socket work, apart from the shell: tests drive it with a
// counter and callbacks of their own; listen_for_code (sign_in.h) wires it to the application.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/url/url.h"
#include "src/sign_in/secret.h"
#include "src/sign_in/socket.h"

namespace sign_in {

inline constexpr std::size_t kRequestBufferSize = 8192;
using RequestBuffer = std::array<char, kRequestBufferSize>;

// Reads one request from `connection` (switched to blocking mode with a 5 s receive time-out),
// answers it, and closes it. Returns the request's code when it carried one. `buffer` is
// zeroed first and reused between connections so that a listener's memory stays bounded.
[[nodiscard]] std::optional<std::string> serve_connection(Socket connection, RequestBuffer& buffer);

// Accepts connections on the non-blocking `listener` one at a time, polling every 100 ms,
// until a request brings a code (returned), `current` no longer equals `flight`, or accept
// fails with anything but "would block" (nothing in both cases).
[[nodiscard]] std::optional<std::string> wait_for_code(const Socket& listener, const std::atomic<std::uint64_t>& current,
                                                       std::uint64_t flight);

// The whole listener thread's work once the flight counter is known: waits for a code, checks
// the flight once more and, when it is still current, builds the redeem address from
// `start_url()` and hands it to `deliver`. The listening socket stays open until the caller
// releases it.
void serve_sign_in(const Socket& listener, std::uint64_t flight, const std::atomic<std::uint64_t>& current,
                   const Secret& verifier, const std::optional<std::string>& next,
                   const std::function<url::Url()>& start_url, const std::function<void(url::Url)>& deliver);

}  // namespace sign_in
