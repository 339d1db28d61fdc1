// The name a download is saved under, from the server's suggestion.
//
// Input: the folder's name limit in the first byte, then the suggested name.
// Properties: the name fits the folder with a number suffix and the engine's temporary beside
// it whenever the limit leaves room for a character; a name that fits is kept as it is; the
// result is valid UTF-8 when the name was; it keeps a short extension when there is room for
// a character before it; it never leads out of the folder.

#include <string>

#include "base/encoding/utf8.h"
#include "fuzz/fuzz.h"
#include "shell/window/download_name.h"

namespace {

constexpr std::size_t kWidestCharacter = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  namespace downloads = shell::downloads;
  const std::size_t name_max = data[0];
  const std::string suggested(fuzz::text_of(data + 1, size - 1));
  if (suggested.find('\0') != std::string::npos) return 0;  // the engine hands over a C string

  const std::string safe = downloads::safe_file_name(suggested);
  FUZZ_CHECK(!safe.empty() && safe != "." && safe != ".." && safe.find('/') == std::string::npos);

  const std::size_t budget = downloads::name_budget(name_max);
  const std::string name = downloads::shorten_file_name(safe, budget);
  FUZZ_CHECK(name.size() <= budget);
  if (budget >= kWidestCharacter) {
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(name.size() + downloads::kWidestNumberSuffix.size() + downloads::kTemporarySuffix.size() <= name_max);
  }
  if (safe.size() <= budget) FUZZ_CHECK(name == safe);
  if (encoding::is_valid_utf8(safe)) FUZZ_CHECK(encoding::is_valid_utf8(name));

  const std::size_t dot = safe.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    const std::string_view extension = std::string_view(safe).substr(dot);
    if (extension.size() <= downloads::kLongestExtension && extension.size() + kWidestCharacter <= budget) {
      FUZZ_CHECK(std::string_view(name).ends_with(extension));
    }
  }
  return 0;
}
