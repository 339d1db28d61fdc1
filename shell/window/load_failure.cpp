#include "shell/window/load_failure.h"

#include <webkit2/webkit2.h>

#include "base/url/url.h"

namespace shell::detail {

bool is_web_address(std::string_view address) {
  const auto parsed = url::Url::parse(address);
  return parsed && (parsed->scheme() == "https" || parsed->scheme() == "http");
}

bool is_network_failure(const GError& error) noexcept {
  if (error.domain == WEBKIT_NETWORK_ERROR) {
    // Cancelled is the engine's word for a load that a newer navigation or a stop replaced; an
    // unknown protocol or a missing file never reached a server.
    return error.code == WEBKIT_NETWORK_ERROR_FAILED || error.code == WEBKIT_NETWORK_ERROR_TRANSPORT;
  }
  return error.domain != WEBKIT_POLICY_ERROR && error.domain != WEBKIT_PLUGIN_ERROR &&
         error.domain != WEBKIT_DOWNLOAD_ERROR;
}

}  // namespace shell::detail
