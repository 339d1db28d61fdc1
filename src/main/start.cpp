/*
 * Turns the VELARIND_URL value into the https start URL, and turns its failure into the start-up
 * message.
 */
#include "src/main/start.h"

#include "base/encoding/utf8.h"

#include "src/context/config.h"

namespace app {

std::string to_string(const StartError& error) {
  switch (error.kind) {
    case StartError::Kind::not_a_url:
      return "VELARIND_URL is not a URL: " + std::string(url::debug_string(error.parse_error));
    case StartError::Kind::not_https:
      return "VELARIND_URL has to be https";
  }
  // Reached only for a kind value that matches no enumerator.
  return "VELARIND_URL is unusable";
}

std::expected<url::Url, StartError> resolve_start_url(const std::optional<std::string>& variable) {
  std::string_view text = variable && encoding::is_valid_utf8(*variable) ? std::string_view(*variable)
                                                               : context::config::kDefaultAddress;
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::unexpected(StartError{StartError::Kind::not_a_url, parsed.error()});
  if (parsed->scheme() != "https") return std::unexpected(StartError{StartError::Kind::not_https});
  return std::move(*parsed);
}

}  // namespace app
