// The sign-in listener's request reading (bytes in, code or 404 out) and the redeem address.
// Input: request bytes NUL start URL NUL verifier [NUL next].
//
// Properties: the target is a piece of the request's first line after "GET "; a code is never
// empty and is valid UTF-8; the answer is 200 with the page exactly when there is a code, its
// Content-Length is the body's. The redeem address keeps the start URL's origin and fragment,
// has the redeem path, ends its query with code, verifier and next as given, and reparses to
// an equal URL.

#include "base/encoding/utf8.h"
#include "base/url/form.h"
#include "base/url/url.h"
#include "fuzz/fuzz.h"
#include "src/sign_in/addresses.h"
#include "src/sign_in/request.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

void check_answer(bool signed_in) {
  const std::string answer = sign_in::answer(signed_in);
  FUZZ_CHECK(answer.starts_with(signed_in ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n"));
  const std::size_t head_end = answer.find("\r\n\r\n");
  FUZZ_CHECK(head_end != std::string::npos);
  const std::string_view body = std::string_view(answer).substr(head_end + 4);
  FUZZ_CHECK(body == (signed_in ? sign_in::signed_in_page() : std::string_view{}));
  const std::string length = "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  FUZZ_CHECK(answer.find(length) < head_end);
}

void check_redeem(std::string_view start_text, std::string_view code, std::string_view verifier,
                  const std::optional<std::string>& next) {
  auto start = url::Url::parse(start_text);
  // Start-up only ever passes an https URL on.
  if (!start || start->scheme() != "https") start = url::Url::parse("https://velarind.app");
  const url::Url redeem = sign_in::redeem_address(*start, code, verifier, next);
  FUZZ_CHECK(redeem.pathname() == "/api/auth/desktop/redeem");
  FUZZ_CHECK(redeem.origin() == start->origin());
  FUZZ_CHECK(redeem.fragment() == start->fragment());
  const auto again = url::Url::parse(redeem.href());
  FUZZ_CHECK(again && *again == redeem);

  std::vector<url::FormPair> expected = {{"code", encoding::utf8_lossy(code)},
                                         {"verifier", encoding::utf8_lossy(verifier)}};
  if (next) expected.emplace_back("next", encoding::utf8_lossy(*next));
  const auto pairs = url::form_urlencoded_parse(redeem.query().value_or(""));
  FUZZ_CHECK(pairs.size() >= expected.size());
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), pairs.end() - static_cast<std::ptrdiff_t>(expected.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::text_of(data, size), 4);
  const std::string_view request = fuzz::part(parts, 0);

  const std::string_view target = sign_in::request_target(request);
  if (!target.empty()) {
    FUZZ_CHECK(request.starts_with("GET "));
    FUZZ_CHECK(target.data() == request.data() + 4);
    FUZZ_CHECK(target.find_first_of(" \n") == std::string_view::npos);
  }
  const std::optional<std::string> code = sign_in::code_from_target(target);
  if (code) {
    FUZZ_CHECK(!code->empty());
    FUZZ_CHECK(encoding::is_valid_utf8(*code));
  }
  check_answer(code.has_value());

  std::optional<std::string> next;
  if (parts.size() > 3) next = std::string(parts[3]);
  check_redeem(fuzz::part(parts, 1), code.value_or("one-time-code"), fuzz::part(parts, 2), next);
  return 0;
}
