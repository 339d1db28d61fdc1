// One HTTPS GET, answer kept in memory up to a limit. Internal to the updater.
//
// Only https is spoken, also after redirects; the system's certificate store and host-name
// checks are libcurl's defaults and stay on; proxies come from the environment as libcurl
// reads them by default. No time-out is set.
//
// A body is never held past its limit: an answer that announces a longer body (Content-Length)
// is refused before any of it is read, and one that does not (chunked, or read until the
// connection ends) is refused as soon as the bytes received pass the limit.
//
// Thread-safety: each call uses its own curl handle; calls may run on any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct HttpAnswer {
  long status = 0;
  std::vector<std::uint8_t> body;
};

struct HttpFailure {
  bool over_limit = false;  // the body is longer than the limit; `text` says so
  std::string text;         // the transport failure's text (libcurl's, with its detail)
};

[[nodiscard]] std::expected<HttpAnswer, HttpFailure> http_get(const std::string& url, std::string_view accept,
                                                              const std::string& user_agent, std::size_t max_body);

// A body collected while it arrives, up to `limit` bytes. Used by http_get.
class BoundedBody {
 public:
  explicit BoundedBody(std::size_t limit) : limit_(limit) {}

  // Keeps `bytes`, or refuses them (and everything after) when the body would pass the limit.
  [[nodiscard]] bool append(std::span<const std::uint8_t> bytes);
  bool over_limit() const { return over_limit_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::size_t limit_;
  bool over_limit_ = false;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace updater
