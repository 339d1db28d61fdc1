// One HTTPS GET, answer kept in memory. Internal to the updater.
//
// Only https is spoken, also after redirects; the system's certificate store and host-name
// checks are libcurl's defaults and stay on; proxies come from the environment as libcurl
// reads them by default. No time-out is set.
//
// Thread-safety: each call uses its own curl handle; calls may run on any thread at once.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct HttpAnswer {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// The error is the transport failure's text (libcurl's, with its detail).
[[nodiscard]] std::expected<HttpAnswer, std::string> http_get(const std::string& url, std::string_view accept,
                                                              const std::string& user_agent);

}  // namespace updater
