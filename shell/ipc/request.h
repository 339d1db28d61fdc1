// Reading one request to the command scheme into a call: the command name from the path, the
// arguments from the body, the caller's origin from the engine's Origin header. Outside input:
// every fault becomes an error text that the page's promise is rejected with.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

// The largest argument body read; a larger one is refused without being parsed.
inline constexpr std::size_t kMaxArgumentBytes = std::size_t{1} << 20;

struct BridgeRequest {
  std::string command;    // percent-decoded, byte for byte as the page passed it
  nlohmann::json args;    // a key given twice keeps its last value
  std::string origin;     // the calling frame's origin as the engine sent it
};

// `uri`: the request's address, "velarind-ipc://localhost/<encoded name>". `origin`: the Origin
// header, absent when the engine sent none. `body`: at most kMaxArgumentBytes + 1 bytes of the
// body (more than kMaxArgumentBytes is refused).
[[nodiscard]] std::expected<BridgeRequest, std::string> read_bridge_request(
    std::string_view uri, std::string_view method, std::optional<std::string_view> origin,
    std::string_view body);

}  // namespace shell
