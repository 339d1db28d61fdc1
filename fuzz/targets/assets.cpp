// The asset key mapping of the local scheme and the asset table's lookup.
// Input: request path NUL decoded size (decimal) NUL stored bytes.
//
// Properties: a key has one leading "/", forward slashes only and valid UTF-8, and a plain key
// maps to itself. A lookup finds only its exact key and gives exactly the entry's size, the
// same bytes a one-shot decode of the whole stream gives when that stream ends at its last
// byte; a stream that would give more is stopped one byte past the size.

#include "base/encoding/utf8.h"
#include "fuzz/fuzz.h"
#include "shell/assets/asset_table.h"

#include <brotli/decode.h>

#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <vector>

namespace {

// Far above any page the program carries (the offline page is 2,119 bytes), and small enough
// that the reference decode's buffer does not slow the fuzzer down.
constexpr std::size_t kMostSize = std::size_t{1} << 16;

void check_key(std::string_view path) {
  const auto key = shell::asset_key_for_path(path);
  if (!key) return;
  FUZZ_CHECK(key->starts_with('/'));
  FUZZ_CHECK(*key == "/" || (*key)[1] != '/');
  FUZZ_CHECK(key->find('\\') == std::string::npos);
  FUZZ_CHECK(encoding::is_valid_utf8(*key));
  if (key->find('%') == std::string::npos && !key->ends_with('/')) {
    FUZZ_CHECK(shell::asset_key_for_path(*key) == key);
  }
}

// The whole stream handed to the decoder at once, with room for one byte past `size`.
std::optional<std::vector<std::uint8_t>> decode_at_once(std::span<const std::uint8_t> stored, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  FUZZ_CHECK(state != nullptr);
  std::vector<std::uint8_t> out(size + 1);
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t available_out = out.size();
  std::uint8_t* next_out = out.data();
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 1) return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::text_of(data, size), 3);
  const std::string_view path = fuzz::part(parts, 0);
  check_key(path);

  const std::string_view size_text = fuzz::part(parts, 1);
  std::size_t decoded_size = 0;
  const auto [end, error] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), decoded_size);
  if (error != std::errc{} || decoded_size > kMostSize) decoded_size = size_text.size();
  const std::string_view stored_text = fuzz::part(parts, 2);
  const std::span<const std::uint8_t> stored(reinterpret_cast<const std::uint8_t*>(stored_text.data()),
                                             stored_text.size());

  static constexpr std::array<std::uint8_t, 17> kHello = {0x0f, 0x06, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x2c,
                                                          0x20, 0x77, 0x6f, 0x72, 0x6c, 0x64, 0x0a, 0x03};
  const std::array<shell::AssetEntry, 2> files{{{"/offline.html", stored, decoded_size}, {"/hello.txt", kHello, 13}}};
  const shell::AssetTable table(files, {}, {});

  const auto got = table.lookup("/offline.html");
  FUZZ_CHECK(got == decode_at_once(stored, decoded_size));
  FUZZ_CHECK(table.lookup("/hello.txt").has_value());

  if (const auto key = shell::asset_key_for_path(path)) {
    const auto by_path = table.lookup(*key);
    if (*key == "/offline.html") {
      FUZZ_CHECK(by_path == got);
    } else if (*key != "/hello.txt") {
      FUZZ_CHECK(!by_path);
    }
  }
  return 0;
}
