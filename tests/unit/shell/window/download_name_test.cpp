/*
 * Tests three helpers for naming downloads. shorten_file_name cuts a UTF-8 name to a byte budget
 * on a character boundary while keeping a short extension. name_budget works out that budget from
 * a folder's name limit. safe_file_name reduces a suggested name to a single file name inside the
 * download folder.
 */
#include "shell/window/download_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::downloads::name_budget;
using shell::downloads::safe_file_name;
using shell::downloads::shorten_file_name;

std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Multi-byte characters of known size let the cases check cuts that land in the middle of one.
const std::string kCjk = "\xE6\x96\x87";          // 文, three bytes
const std::string kEmoji = "\xF0\x9F\x93\x84";    // 📄, four bytes

TEST(DownloadName, ShortensToTheBudgetBetweenCharactersKeepingTheExtension) {
  struct Case {
    const char* what;
    std::string name;
    std::size_t budget;
    std::string expected;
  } cases[] = {
      {"fits: unchanged", "report.csv", 10, "report.csv"},
      {"fits exactly, multi-byte", repeat(kCjk, 79) + ".txt", 241, repeat(kCjk, 79) + ".txt"},
      {"fits, extension-like tail kept as is", "a." + repeat("x", 100), 102, "a." + repeat("x", 100)},
      {"long ASCII", repeat("a", 296) + ".txt", 237, repeat("a", 233) + ".txt"},
      {"long ASCII without extension", repeat("b", 300), 237, repeat("b", 237)},
      {"CJK: cut would land inside a character", repeat(kCjk, 82) + ".txt", 237, repeat(kCjk, 77) + ".txt"},
      {"CJK: cut one byte into a character", repeat(kCjk, 10) + ".pdf", 8, kCjk + ".pdf"},
      {"four-byte characters, cut three bytes in at the start", repeat(kEmoji, 10), 7, kEmoji},
      {"four-byte characters, cut three bytes in", "a" + repeat(kEmoji, 10), 4, "a"},
      {"multi-byte extension kept whole", repeat("n", 50) + "." + kCjk + kCjk, 20, repeat("n", 13) + "." + kCjk + kCjk},
      {"the extension is from the last dot", "archive.tar.gz", 10, "archive.gz"},
      {"absurdly long extension is cut with the name", "x." + repeat("e", 300), 20, "x." + repeat("e", 18)},
      {"extension of 16 bytes is kept", "name." + repeat("e", 15), 17, "n." + repeat("e", 15)},
      {"extension of 17 bytes is not", "nm." + repeat("e", 16), 17, "nm." + repeat("e", 14)},
      {"extension leaving no room for a character", repeat(kCjk, 5) + ".docx", 7, "\xE6\x96\x87\xE6\x96\x87"},
      {"only an extension: a hidden name", "." + repeat("h", 300), 237, "." + repeat("h", 236)},
      {"trailing dot", repeat("t", 30) + ".", 10, repeat("t", 9) + "."},
      {"small limit", repeat(kCjk, 20) + ".txt", name_budget(32), repeat(kCjk, 3) + ".txt"},
      {"nothing fits", kCjk + ".txt", 2, ""},
      {"invalid UTF-8 does not send the cut far back", repeat("\x80", 20), 10, repeat("\x80", 7)},
  };
  // Worked example, "CJK: cut would land inside a character": 237 bytes less 4 for ".txt" leaves
  // 233, which is 77 whole three-byte characters (231 bytes) and a partial one that is dropped,
  // giving 235 bytes. For the invalid bytes, the cut backs off no more than three bytes, keeping 7
  // of 10.
  for (const auto& c : cases) {
    EXPECT_EQ(shorten_file_name(c.name, c.budget), c.expected) << c.what;
  }
}

TEST(DownloadName, BudgetLeavesRoomForANumberAndTheTemporary) {
  // "name (9999).ext.wkdownload" must fit the folder's limit.
  EXPECT_EQ(name_budget(255), 255u - 7 - 11);
  EXPECT_EQ(name_budget(32), 14u);
  // 18 is exactly those 18 bytes, and 0 must give 0 rather than wrap below zero.
  EXPECT_EQ(name_budget(18), 0u);
  EXPECT_EQ(name_budget(0), 0u);
}

TEST(DownloadName, SuggestionNeverLeadsOutOfTheFolder) {
  struct Case {
    const char* suggested;
    const char* expected;
  } cases[] = {
      {"boards.csv", "boards.csv"}, {"../../.bashrc", ".bashrc"}, {"/etc/passwd", "passwd"},
      {"dir/", "download"},         {"..", "download"},           {"", "download"},
      {".", "download"},
  };
  // A path gives its last component; an empty name, ".", ".." or a trailing slash falls back to
  // "download".
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.expected) << c.suggested;
}

}  // namespace
