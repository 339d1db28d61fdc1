#include "shell/window/download_name.h"

#include <filesystem>

namespace shell::downloads {

namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest beginning of `text` with at most `most` bytes that does not end inside a UTF-8
// character. A character has at most three continuation bytes, so invalid input cannot make
// the search go further back than that.
std::string_view whole_characters(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text;
  std::size_t end = most;
  for (int back = 0; back < 3 && end > 0 && continuation_byte(text[end]); ++back) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  std::string name = std::filesystem::path(suggested).filename().string();
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

std::size_t name_budget(std::size_t name_max) noexcept {
  const std::size_t reserved = kTemporarySuffix.size() + kWidestNumberSuffix.size();
  return name_max > reserved ? name_max - reserved : 0;
}

std::string shorten_file_name(std::string_view name, std::size_t budget) {
  if (name.size() <= budget) return std::string(name);
  // A leading dot starts a hidden name, not an extension.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    const std::string_view extension = name.substr(dot);
    if (extension.size() <= kLongestExtension && extension.size() < budget) {
      const std::string_view stem = whole_characters(name.substr(0, dot), budget - extension.size());
      if (!stem.empty()) return std::string(stem) + std::string(extension);
    }
  }
  return std::string(whole_characters(name, budget));
}

}  // namespace shell::downloads
