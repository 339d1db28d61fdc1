// Base64 decoding and encoding, UTF-8 validation and lossy decoding, and untrusted bytes made fit
// for one line.
//
// Properties: decoding accepts only canonical text, so whatever decodes encodes back to the
// same text; encoding always decodes back to the bytes. Lossy UTF-8 decoding gives valid UTF-8,
// leaves valid input unchanged and is idempotent. A line text is valid UTF-8 without control
// characters (C0, DEL, C1), double quotes, or line and paragraph separators, and reading each
// \xNN back as its byte gives the input.

#include "base/encoding/base64.h"
#include "base/encoding/line_text.h"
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

  const std::string line = encoding::line_text(text);
  FUZZ_CHECK(encoding::is_valid_utf8(line));
  FUZZ_CHECK(std::ranges::none_of(line, [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"';
  }));
  FUZZ_CHECK(line.find("\xc2\x85") == std::string::npos && line.find("\xe2\x80\xa8") == std::string::npos &&
             line.find("\xe2\x80\xa9") == std::string::npos);
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0xc2) FUZZ_CHECK(static_cast<unsigned char>(line[i + 1]) >= 0xa0);  // no C1 control
  }
  std::string back_from_line;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      back_from_line += line[i];
      continue;
    }
    FUZZ_CHECK(i + 3 < line.size() && line[i + 1] == 'x');
    back_from_line += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
    i += 3;
  }
  FUZZ_CHECK(back_from_line == text);
  return 0;
}
