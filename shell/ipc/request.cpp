/*
 * Turns one request to the command scheme into a BridgeRequest. The checks run in a fixed order
 * (method, address, origin, command name, body size, JSON), and the first one that fails sets the
 * error text the page sees.
 */
#include "shell/ipc/request.h"

#include "base/url/percent.h"
#include "base/url/url.h"
#include "shell/ipc/page_scripts.h"

namespace shell {

std::expected<BridgeRequest, std::string> read_bridge_request(std::string_view uri, std::string_view method,
                                                              std::optional<std::string_view> origin,
                                                              std::string_view body) {
  if (method != "POST") return std::unexpected(std::string("the command bridge takes POST requests only"));
  auto address = url::Url::parse(uri);
  if (!address || address->scheme() != kCommandScheme || address->hostname() != "localhost" ||
      !address->pathname().starts_with('/')) {
    return std::unexpected(std::string("not a command address"));
  }
  // Without the engine's word on who is calling, no check can be made.
  if (!origin || origin->empty()) return std::unexpected(std::string("the call has no origin"));

  BridgeRequest request;
  // substr(1) drops the leading '/', which the address check above guarantees is there. For
  // "/core%3Aapp%7Cname" the decoder gets "core%3Aapp%7Cname".
  request.command = url::percent_decode(address->pathname().substr(1));
  if (request.command.empty()) return std::unexpected(std::string("the call names no command"));
  // The size is checked before parsing, so a body over kMaxArgumentBytes is never handed to the
  // JSON parser.
  if (body.size() > kMaxArgumentBytes) return std::unexpected(std::string("the arguments are larger than 1 MiB"));
  // With exceptions off, malformed JSON gives a discarded value rather than a throw. That is why
  // the next line tests is_discarded().
  request.args = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (request.args.is_discarded()) return std::unexpected(std::string("the arguments are not JSON"));
  request.origin = std::string(*origin);
  return request;
}

}  // namespace shell
