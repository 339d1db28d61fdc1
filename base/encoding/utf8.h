// UTF-8 validation and lossy decoding, shared by the URL parser, start-up's reading of the
// environment and the sign-in listener's reading of a request.
#pragma once

#include <string>
#include <string_view>

namespace encoding {

// Decodes UTF-8 and encodes it again, replacing each maximal invalid subsequence with U+FFFD
// (the WHATWG decoder's error handling). Valid input comes back unchanged.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is entirely valid UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace encoding
