/*
 * Checks the embedded asset table against offline/offline.html in the source tree. The single
 * entry is stored compressed, decodes to the file's exact bytes on every lookup, and has no CSP
 * hashes. Lookups match keys exactly, and a truncated or altered stored stream never yields the
 * page. The file itself must use CRLF line endings throughout and must not refer to anything
 * outside itself.
 */
#include "src/context/embedded_assets.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The file is read in binary mode so CRLF endings arrive unchanged. A missing file gives an empty
// vector, which the size assertion then catches.
std::vector<std::uint8_t> page_on_disk() {
  std::ifstream in(VELARIND_SOURCE_DIR "/offline/offline.html", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, OfflinePageDecodesToTheFileOnEveryLookup) {
  const auto expected = page_on_disk();
  ASSERT_EQ(expected.size(), 2119u);
  const shell::AssetTable table = context::embedded_asset_table();
  auto first = table.lookup("/offline.html");
  auto second = table.lookup("/offline.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, expected);
  EXPECT_EQ(*second, expected);
  // Different data pointers show that each lookup returns its own decoded buffer.
  EXPECT_NE(first->data(), second->data());

  // The local page "offline.html" reaches the same entry.
  const auto key = shell::asset_key_for_path("/offline.html");
  ASSERT_TRUE(key);
  EXPECT_EQ(table.lookup(*key), expected);
}

TEST(EmbeddedAssets, OtherKeysMiss) {
  const shell::AssetTable table = context::embedded_asset_table();
  // Keys match byte for byte, so a missing leading slash, another extension, a trailing slash or
  // different case all miss.
  for (const char* key : {"offline.html", "/offline.htm", "/index.html", "/", "", "/offline.html/",
                          "/OFFLINE.html"}) {
    EXPECT_FALSE(table.lookup(key)) << key;
  }
  EXPECT_FALSE(table.lookup(*shell::asset_key_for_path("")));  // the empty path: index.html
}

TEST(EmbeddedAssets, ListsOneCompressedEntryAndNoHashes) {
  const shell::AssetTable table = context::embedded_asset_table();
  ASSERT_EQ(table.entries().size(), 1u);
  const shell::AssetEntry& entry = table.entries()[0];
  EXPECT_EQ(entry.key, "/offline.html");
  EXPECT_EQ(entry.size, page_on_disk().size());
  EXPECT_GT(entry.bytes.size(), 0u);
  EXPECT_LT(entry.bytes.size(), page_on_disk().size());  // stored compressed, not raw
  for (const char* key : {"/offline.html", "/index.html", ""}) {
    EXPECT_TRUE(table.csp_hashes(key).empty()) << key;
  }
}

TEST(EmbeddedAssets, DamagedCopiesOfTheStoredStreamGiveNone) {
  const auto stored = context::embedded_asset_table().entries()[0].bytes;
  const auto lookup = [](std::span<const std::uint8_t> bytes) {
    // The one-entry table reuses the real key and the page's decoded size of 2119, so only the
    // stream bytes differ from the real table.
    const std::array<shell::AssetEntry, 1> files{{{"/offline.html", bytes, 2119}}};
    return shell::AssetTable(files, {}, {}).lookup("/offline.html");
  };
  // Cutting the stream by one byte, to half its length, or to nothing must give no result at all.
  EXPECT_FALSE(lookup(stored.first(stored.size() - 1)));
  EXPECT_FALSE(lookup(stored.first(stored.size() / 2)));
  EXPECT_FALSE(lookup(stored.first(0)));

  // A flipped byte may still decode to something, but never to the page.
  std::vector<std::uint8_t> flipped(stored.begin(), stored.end());
  flipped[flipped.size() / 2] ^= 0x5a;
  const auto got = lookup(flipped);
  EXPECT_TRUE(!got || *got != page_on_disk());
}

TEST(OfflinePage, FileShape) {
  const auto bytes = page_on_disk();
  const std::string page(bytes.begin(), bytes.end());
  ASSERT_FALSE(page.empty());
  EXPECT_FALSE(page.starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(page.starts_with("<!doctype html>\r\n"));
  EXPECT_TRUE(page.ends_with("\r\n"));

  std::size_t lines = 0;
  // Every LF must follow a CR and every CR must precede an LF. Because lines counts LFs, 88 means
  // 88 CRLF-terminated lines.
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n') {
      ++lines;
      EXPECT_TRUE(i > 0 && page[i - 1] == '\r') << "bare LF at byte " << i;
    } else if (page[i] == '\r') {
      EXPECT_TRUE(i + 1 < page.size() && page[i + 1] == '\n') << "bare CR at byte " << i;
    }
  }
  EXPECT_EQ(lines, 88u);

  // Everything the page needs is inline: nothing refers to another file or host.
  for (const char* outside : {"src=", "href", "http:", "https:", "//cdn", "@import", "url(",
                              "<link", "fetch(", "location"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  // What the window shows and the one thing the page does.
  for (const char* part :
       {"<html lang=\"en\">", "<meta charset=\"utf-8\">", "<title>Velarind</title>",
        "<h1>Can't reach Velarind</h1>", "<p>Check your connection, then try again.</p>",
        "<button id=\"retry\" type=\"button\">Retry</button>", "window.__shell__.invoke(\"retry\")",
        "1500"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
}

}  // namespace
