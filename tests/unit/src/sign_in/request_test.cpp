/*
 * Pins down request parsing and the fixed answers with table-driven cases. request_target takes
 * the target only from a first line that starts exactly with "GET ". code_from_target returns the
 * decoded value of the first code pair, and only when the parsed path is exactly /done. Both
 * answers must match byte for byte.
 */
#include "src/sign_in/request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

TEST(Request, TakesTheTargetOfAGetRequestLine) {
  // The target ends at the first space, at a line feed, or at the end of the text. A carriage
  // return is dropped only when it sits directly before the line feed. A lowercase or other
  // method, a doubled space, a tab, or a GET that is not on the first line all give an empty
  // target.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"GET /done?code=abc HTTP/1.1\r\nHost: x\r\n\r\n", "/done?code=abc"},
      {"GET /done?code=abc HTTP/1.1\nHost: x\n\n", "/done?code=abc"},
      {"GET /done?code=abc\r\n", "/done?code=abc"},
      {"GET /done?code=abc", "/done?code=abc"},
      {"GET /done?code=abc\r", "/done?code=abc\r"},  // a carriage return counts only before a line feed
      {"GET /a\r\r\n", "/a\r"},                      // and only one of them is dropped
      {"GET  /done?code=abc HTTP/1.1\r\n", ""},
      {"get /done?code=abc HTTP/1.1\r\n", ""},
      {"POST /done?code=abc HTTP/1.1\r\n", ""},
      {"GET\t/done?code=abc HTTP/1.1\r\n", ""},
      {"Host: x\r\nGET /done?code=abc HTTP/1.1\r\n", ""},
      {"", ""},
  };
  for (const auto& [request, target] : cases) EXPECT_EQ(sign_in::request_target(request), target) << request;
}

TEST(Request, FindsTheCodeOnlyInTheFirstCodePairOfDone) {
  // '+' decodes to a space and valid percent escapes are decoded. A malformed escape such as %zz
  // stays literal, and bytes that are not valid UTF-8 become the replacement character's three
  // bytes. The fragment is excluded. Only the first code pair counts, so an empty first value
  // gives no code even when a later pair has one. The key and the path compare case-sensitively,
  // and a trailing slash is a different path.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/done?code=abc", "abc"},
      {"/done?state=1&code=abc&x", "abc"},
      {"/done?&&code=abc", "abc"},
      {"/done?code=first&code=second", "first"},
      {"/done?code=a+b%2Bc%26d%3D", "a b+c&d="},
      {"/done?code=%C3%A9%zz", "\xC3\xA9%zz"},
      {"/done?code=%FF", "\xEF\xBF\xBD"},
      {"/done?code=abc#code=other", "abc"},
      {"/done?code==x", "=x"},
      {"/./done?code=abc", "abc"},  // the parsed path counts, not the raw text
      {"/done", std::nullopt},
      {"/done?", std::nullopt},
      {"/done?other=abc", std::nullopt},
      {"/done?code", std::nullopt},
      {"/done?code=", std::nullopt},
      {"/done?code=&code=abc", std::nullopt},
      {"/done?Code=abc", std::nullopt},
      {"/done/?code=abc", std::nullopt},
      {"/DONE?code=abc", std::nullopt},
      {"/?code=abc", std::nullopt},
      {"/favicon.ico", std::nullopt},
      {"", std::nullopt},
      {":99999/done?code=abc", std::nullopt},  // does not parse
  };
  // Streaming the target labels which row failed.
  for (const auto& [target, code] : cases) EXPECT_EQ(sign_in::code_from_target(target), code) << target;
}

TEST(Request, AnswersAreExact) {
  // The success answer's Content-Length must equal this page size, 277 bytes.
  EXPECT_EQ(sign_in::signed_in_page().size(), 277u);
  EXPECT_EQ(sign_in::answer(true),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 277\r\n"
            "Cache-Control: no-store\r\n"
            "Connection: close\r\n"
            "\r\n"
            "<!doctype html>\n"
            "<meta charset=\"utf-8\">\n"
            "<title>Velarind</title>\n"
            "<body style=\"font: 15px -apple-system, system-ui, sans-serif; display: grid; place-items: center; "
            "height: 90vh; margin: 0; color: #1f1d1a; background: #faf8f3\">\n"
            "<p>You're signed in. Go back to Velarind.</p>\n"
            "</body>");
  // The refusal carries the same headers with a zero length and no body.
  EXPECT_EQ(sign_in::answer(false),
            "HTTP/1.1 404 Not Found\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 0\r\n"
            "Cache-Control: no-store\r\n"
            "Connection: close\r\n"
            "\r\n");
}

}  // namespace
