// application/x-www-form-urlencoded parsing and serialising.
//
// Properties: serialising parsed pairs and parsing the text again gives the same pairs; pairs
// given directly (the input cut at every NUL into name, value, name, ...) come back from
// serialise-then-parse as they went in, less invalid UTF-8, which parsing replaces.

#include "base/encoding/utf8.h"
#include "base/url/form.h"
#include "fuzz/fuzz.h"

#include <string>
#include <vector>

namespace {

bool only_serializer_bytes(std::string_view text) {
  for (const char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '*' || c == '-' || c == '.' || c == '_';
    if (!kept && c != '+' && c != '%' && c != '=' && c != '&') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text_of(data, size);

  const auto parsed = url::form_urlencoded_parse(input);
  for (const auto& [name, value] : parsed) {
    FUZZ_CHECK(encoding::is_valid_utf8(name) && encoding::is_valid_utf8(value));
  }
  const std::string text = url::form_urlencoded_serialize(parsed);
  FUZZ_CHECK(only_serializer_bytes(text));
  FUZZ_CHECK(url::form_urlencoded_parse(text) == parsed);

  const auto pieces = fuzz::split(input, input.size() + 1);
  std::vector<url::FormPair> given;
  std::vector<url::FormPair> expected;
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    const std::string_view name = pieces[i];
    const std::string_view value = fuzz::part(pieces, i + 1);
    given.emplace_back(name, value);
    expected.emplace_back(encoding::utf8_lossy(name), encoding::utf8_lossy(value));
  }
  const std::string serialized = url::form_urlencoded_serialize(given);
  FUZZ_CHECK(only_serializer_bytes(serialized));
  FUZZ_CHECK(url::form_urlencoded_parse(serialized) == expected);
  return 0;
}
