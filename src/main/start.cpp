#include "src/main/start.h"

#include "src/context/config.h"

namespace app {

std::string to_string(const StartError& error) {
  switch (error.kind) {
    case StartError::Kind::not_a_url:
      return "VELARIND_URL is not a URL: " + std::string(url::debug_string(error.parse_error));
    case StartError::Kind::not_https:
      return "VELARIND_URL has to be https";
  }
  return "VELARIND_URL is unusable";
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t min;
    char32_t code;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = byte & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::expected<url::Url, StartError> resolve_start_url(const std::optional<std::string>& variable) {
  std::string_view text = variable && is_valid_utf8(*variable) ? std::string_view(*variable)
                                                               : context::config::kDefaultAddress;
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::unexpected(StartError{StartError::Kind::not_a_url, parsed.error()});
  if (parsed->scheme() != "https") return std::unexpected(StartError{StartError::Kind::not_https});
  return std::move(*parsed);
}

}  // namespace app
