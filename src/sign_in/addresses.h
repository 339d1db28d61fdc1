// The two addresses of the web application that a sign-in builds from the start URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.h"

namespace sign_in {

// `start` with the path "/api/auth/desktop/start" and the form-encoded pairs `challenge`,
// `port`, `locale` ("en-US" when absent; an empty text stays empty) and, only for exactly
// "apple", `provider`, appended after any query `start` already has. A fragment stays.
[[nodiscard]] url::Url start_address(url::Url start, std::string_view challenge, std::uint16_t port,
                                     const std::optional<std::string>& locale,
                                     const std::optional<std::string>& provider);

// `start` with the path "/api/auth/desktop/redeem" and the pairs `code`, `verifier` and, when
// present (also when empty), `next`. The result carries the verifier: it goes to the main
// window and nowhere else.
[[nodiscard]] url::Url redeem_address(url::Url start, std::string_view code, std::string_view verifier,
                                      const std::optional<std::string>& next);

}  // namespace sign_in
