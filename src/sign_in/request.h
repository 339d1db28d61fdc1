// The pure parts of the loopback sign-in endpoint: reading a request's target and code, and
// the two answers it gives. Nothing here touches a socket.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sign_in {

// The target of a request whose text is `request`: the request line is everything before the
// first line feed, less one carriage return right before it; when it begins with "GET " the
// target runs from there to the next space or the end of the line. Otherwise empty. The result
// views `request`.
[[nodiscard]] std::string_view request_target(std::string_view request);

// The decoded value of the first `code` query pair when `target`, appended to
// "http://127.0.0.1", is a URL whose path is exactly "/done". Nothing when the URL does not
// parse, the path differs, there is no `code` pair or the first one is empty.
[[nodiscard]] std::optional<std::string> code_from_target(std::string_view target);

// The signed-in page sent with "200 OK" (277 bytes).
[[nodiscard]] std::string_view signed_in_page() noexcept;

// The whole HTTP answer: "200 OK" with the signed-in page when `signed_in`, otherwise
// "404 Not Found" with an empty body.
[[nodiscard]] std::string answer(bool signed_in);

}  // namespace sign_in
