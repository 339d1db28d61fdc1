#pragma once
// The table of pages built into the executable, and the mapping from a request path under the
// shell's local origin to a table key.
//
// The table only borrows: keys, stored bytes and hash texts are static data of the program, so
// an AssetTable is a handful of pointers and lengths and copies cheaply. It never changes after
// construction; every member may be called from any thread at the same time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One embedded file: its key ("/offline.html"), its brotli-compressed bytes and the size they
// decode to. The size bounds the decoder: a stream that would give more is refused.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> bytes;
  std::size_t size;
};

// The content-security hashes that belong to one page key.
struct AssetPageHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

class AssetTable {
 public:
  // All three lists must outlive every copy of the table (they are static data in practice).
  constexpr AssetTable(std::span<const AssetEntry> files,
                       std::span<const std::string_view> script_hashes,
                       std::span<const AssetPageHashes> page_script_hashes) noexcept
      : files_(files), script_hashes_(script_hashes), page_script_hashes_(page_script_hashes) {}

  // The decompressed asset stored under exactly `key`, in a new buffer owned by the caller.
  // None when no entry has that key, or when its stored stream does not decode to exactly the
  // entry's size with no bytes left over. Nothing is cached: every call decompresses again.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;

  // Every entry as stored (compressed), in entry order.
  [[nodiscard]] std::span<const AssetEntry> entries() const noexcept { return files_; }

  // The hashes that apply to every page followed by those of `page_key`.
  [[nodiscard]] std::vector<std::string_view> csp_hashes(std::string_view page_key) const;

 private:
  std::span<const AssetEntry> files_;
  std::span<const std::string_view> script_hashes_;
  std::span<const AssetPageHashes> page_script_hashes_;
};

// Turns the path of a request under the shell's local origin into a table key: one trailing "/"
// dropped, percent escapes decoded, written with forward slashes and exactly one leading "/". An
// empty path stands for "index.html". None when the decoded path is not valid UTF-8.
[[nodiscard]] std::optional<std::string> asset_key_for_path(std::string_view request_path);

}  // namespace shell
