#include "shell/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/encoding/utf8.h"
#include "base/url/percent.h"

namespace shell {
namespace {

// The decoder is fed and drained in steps of this many bytes at most.
constexpr std::size_t kStep = 4096;

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderFree>;

// Decodes `stored`, which must give exactly `size` bytes and end where the stream ends. The
// decoder is never offered room for more than one byte past `size`, so a stream that expands
// without bound (a few bytes can stand for gigabytes) costs at most that much memory and time.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored, std::size_t size) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(std::min(stored.size(), size));
  std::array<std::uint8_t, kStep> chunk{};
  std::size_t consumed = 0;
  for (;;) {
    const std::size_t offered = std::min(kStep, stored.size() - consumed);
    std::size_t available_in = offered;
    const std::uint8_t* next_in = stored.data() + consumed;
    const std::size_t left = size - out.size();
    std::size_t available_out = left < chunk.size() ? left + 1 : chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    consumed += offered - available_in;
    out.insert(out.end(), chunk.data(), next_out);
    if (out.size() > size) {
      return std::nullopt;  // more than the entry holds
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (consumed != stored.size() || out.size() != size) {
          return std::nullopt;  // bytes after the stream's end, or a stream shorter than the entry
        }
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stored.size()) {
          return std::nullopt;  // the stream ends before its last block
        }
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view key) const {
  for (const AssetEntry& entry : files_) {
    if (entry.key == key) {
      return decompress(entry.bytes, entry.size);
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> AssetTable::csp_hashes(std::string_view page_key) const {
  std::vector<std::string_view> hashes(script_hashes_.begin(), script_hashes_.end());
  for (const AssetPageHashes& page : page_script_hashes_) {
    if (page.key == page_key) {
      hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
      break;
    }
  }
  return hashes;
}

std::optional<std::string> asset_key_for_path(std::string_view request_path) {
  if (request_path.ends_with('/')) {
    request_path.remove_suffix(1);
  }
  std::string path = url::percent_decode(request_path);
  if (!encoding::is_valid_utf8(path)) {
    return std::nullopt;
  }
  if (path.empty()) {
    path = "index.html";
  }
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::size_t first = path.find_first_not_of('/');
  std::string key = "/";
  if (first != std::string::npos) {
    key.append(path, first);
  }
  return key;
}

}  // namespace shell
