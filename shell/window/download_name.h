#pragma once
// The name a download is saved under: what a server suggests, made safe and made to fit the
// download folder. Pure functions without GTK, so that they can be tested and fuzzed alone.

#include <cstddef>
#include <string>
#include <string_view>

namespace shell::downloads {

// What the engine appends to the destination for the file it writes while the download runs;
// that file is renamed to the destination when the download has finished.
inline constexpr std::string_view kTemporarySuffix = ".wkdownload";
// The numbers " (1)" to " (9999)" that keep a name unused; the widest one is reserved.
inline constexpr int kLastNumber = 9999;
inline constexpr std::string_view kWidestNumberSuffix = " (9999)";
// A longer "extension" is no file type but part of the name, and is shortened with it.
inline constexpr std::size_t kLongestExtension = 16;  // with its dot

// The last part of a server's suggestion, so that it cannot lead out of the download folder;
// "download" when nothing usable is left.
[[nodiscard]] std::string safe_file_name(std::string_view suggested);

// The bytes that a file name may have in a folder whose names are limited to `name_max` bytes,
// so that the name with a number suffix, and the engine's temporary beside it, still fit.
// 0 when nothing fits.
[[nodiscard]] std::size_t name_budget(std::size_t name_max) noexcept;

// `name` itself when it has at most `budget` bytes. Otherwise its longest beginning that fits
// together with its extension (from the last dot on, when that is at most kLongestExtension
// bytes and leaves room for a beginning), or, without one, its longest beginning that fits.
// Cuts fall between UTF-8 characters, so a valid UTF-8 name stays valid. Empty when not even
// the name's first character fits.
[[nodiscard]] std::string shorten_file_name(std::string_view name, std::size_t budget);

}  // namespace shell::downloads
