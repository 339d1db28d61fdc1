/*
 * Reads the browser's return request and builds the reply. request_target cuts the target out of a
 * GET request line, code_from_target takes the first code pair when the path is /done, and answer
 * writes a complete HTTP/1.1 response with the signed-in page or an empty body.
 */
#include "src/sign_in/request.h"

#include <cstdint>

#include "base/url/form.h"
#include "base/url/url.h"

namespace sign_in {
namespace {

constexpr std::string_view kSignedInPage =
    "<!doctype html>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Velarind</title>\n"
    "<body style=\"font: 15px -apple-system, system-ui, sans-serif; display: grid; place-items: center; "
    "height: 90vh; margin: 0; color: #1f1d1a; background: #faf8f3\">\n"
    "<p>You're signed in. Go back to Velarind.</p>\n"
    "</body>";

}  // namespace

std::string_view request_target(std::string_view request) {
  std::string_view line = request.substr(0, request.find('\n'));
  // For example, "GET /done?code=x HTTP/1.1\r\n..." gives the target "/done?code=x". Text with no
  // line feed at all keeps any trailing carriage return.
  if (request.find('\n') != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  constexpr std::string_view kGet = "GET ";
  if (!line.starts_with(kGet)) return {};
  line.remove_prefix(kGet.size());
  return line.substr(0, line.find(' '));
}

std::optional<std::string> code_from_target(std::string_view target) {
  // The target is only a path and query, so a fixed loopback origin is put before it to let the
  // URL parser split the two.
  std::string text = "http://127.0.0.1";
  text += target;
  const auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  if (parsed->pathname() != "/done") return std::nullopt;
  for (auto& [name, value] : url::form_urlencoded_parse(parsed->query().value_or(""))) {
    if (name != "code") continue;
    // Only the first code pair counts: an empty first one is refused even when a later pair has a
    // value.
    if (value.empty()) return std::nullopt;
    return std::move(value);
  }
  return std::nullopt;
}

std::string_view signed_in_page() noexcept { return kSignedInPage; }

std::string answer(bool signed_in) {
  const std::string_view status = signed_in ? "200 OK" : "404 Not Found";
  const std::string_view body = signed_in ? kSignedInPage : std::string_view{};
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace sign_in
