// Base64 decoding and encoding, and UTF-8 validation and lossy decoding.
//
// Properties: decoding accepts only canonical text, so whatever decodes encodes back to the
// same text; encoding always decodes back to the bytes. Lossy UTF-8 decoding gives valid UTF-8,
// leaves valid input unchanged and is idempotent.

#include "base/encoding/base64.h"
#include "base/encoding/utf8.h"
#include "fuzz/fuzz.h"

#include <algorithm>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const std::span<const std::uint8_t> bytes(data, size);

  if (const auto decoded = encoding::base64_decode(text)) {
    FUZZ_CHECK(encoding::base64_encode(*decoded) == text);
  }
  const std::string encoded = encoding::base64_encode(bytes);
  FUZZ_CHECK(encoded.size() % 4 == 0);
  const auto back = encoding::base64_decode(encoded);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));

  const std::string url_safe = encoding::base64url_encode_unpadded(bytes);
  FUZZ_CHECK(url_safe.size() == (size * 4 + 2) / 3);
  FUZZ_CHECK(url_safe.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
             std::string::npos);

  const std::string lossy = encoding::utf8_lossy(text);
  FUZZ_CHECK(encoding::is_valid_utf8(lossy));
  FUZZ_CHECK(encoding::utf8_lossy(lossy) == lossy);
  if (encoding::is_valid_utf8(text)) FUZZ_CHECK(lossy == text);
  return 0;
}
