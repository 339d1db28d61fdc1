#include "shell/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace shell {
namespace {

// The decoder is fed and drained in steps of this many bytes at most.
constexpr std::size_t kStep = 4096;

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderFree>;

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  std::array<std::uint8_t, kStep> chunk{};
  std::size_t consumed = 0;
  for (;;) {
    const std::size_t offered = std::min(kStep, stored.size() - consumed);
    std::size_t available_in = offered;
    const std::uint8_t* next_in = stored.data() + consumed;
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    consumed += offered - available_in;
    out.insert(out.end(), chunk.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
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

bool same_bytes(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes that are not two hex digits stay as they are, as in the URL standard's percent-decode.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool valid_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07u;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < len) {
      return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[k] & 0xC0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (p[k] & 0x3Fu);
    }
    const std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += len;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view key) const {
  for (const AssetEntry& entry : files_) {
    if (same_bytes(entry.key, key)) {
      return decompress(entry.bytes);
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> AssetTable::csp_hashes(std::string_view page_key) const {
  std::vector<std::string_view> hashes(script_hashes_.begin(), script_hashes_.end());
  for (const AssetPageHashes& page : page_script_hashes_) {
    if (same_bytes(page.key, page_key)) {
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
  std::string path = percent_decode(request_path);
  if (!valid_utf8(path)) {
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
