#include "shell/assets/asset_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes a valid brotli stream made only of uncompressed meta-blocks, so the tests can build
// streams of any size (and of incompressible data) without an encoder.
class RawBrotliWriter {
 public:
  RawBrotliWriter() { bits(0, 1); }  // WBITS = 16

  void block(std::span<const std::uint8_t> data) {
    bits(0, 1);                                             // ISLAST
    bits(0, 2);                                             // MNIBBLES = 4
    bits(static_cast<std::uint32_t>(data.size() - 1), 16);  // MLEN - 1
    bits(1, 1);                                             // ISUNCOMPRESSED
    pad();
    out_.insert(out_.end(), data.begin(), data.end());
  }

  std::vector<std::uint8_t> finish() {
    bits(1, 1);  // ISLAST
    bits(1, 1);  // ISLASTEMPTY
    pad();
    return out_;
  }

 private:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) out_.push_back(0);
      out_.back() = static_cast<std::uint8_t>(out_.back() | (((value >> i) & 1u) << used_));
      used_ = (used_ + 1) % 8;
    }
  }
  void pad() { used_ = 0; }

  std::vector<std::uint8_t> out_;
  int used_ = 0;
};

std::vector<std::uint8_t> raw_stream(const std::vector<std::uint8_t>& data,
                                     std::size_t block = 60000) {
  RawBrotliWriter w;
  for (std::size_t at = 0; at < data.size(); at += block) {
    const std::size_t n = std::min(block, data.size() - at);
    w.block(std::span(data).subspan(at, n));
  }
  return w.finish();
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::mt19937 gen(5);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(gen());
  return v;
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// "hello, world\n" as the brotli command-line tool writes it.
constexpr std::array<std::uint8_t, 17> kHello = {0x0f, 0x06, 0x80, 0x68, 0x65, 0x6c,
                                                 0x6c, 0x6f, 0x2c, 0x20, 0x77, 0x6f,
                                                 0x72, 0x6c, 0x64, 0x0a, 0x03};

TEST(AssetTable, DecodesOnEveryLookupIntoSeparateBuffers) {
  const std::array<shell::AssetEntry, 1> files{{{"/hello.txt", kHello}}};
  const shell::AssetTable table(files, {}, {});
  auto first = table.lookup("/hello.txt");
  auto second = table.lookup("/hello.txt");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, bytes_of("hello, world\n"));
  EXPECT_EQ(*first, *second);
  EXPECT_NE(first->data(), second->data());
}

TEST(AssetTable, StreamsLargerThanOneStepDecodeWhole) {
  // Input and output both span several 4096-byte steps, and blocks end off step boundaries.
  for (std::size_t size : {1u, 4095u, 4096u, 4097u, 12289u, 130000u}) {
    const auto data = random_bytes(size);
    const auto stored = raw_stream(data, 5000);
    const std::array<shell::AssetEntry, 1> files{{{"/big.bin", stored}}};
    const shell::AssetTable table(files, {}, {});
    const auto got = table.lookup("/big.bin");
    ASSERT_TRUE(got) << size;
    EXPECT_EQ(*got, data) << size;
  }
}

TEST(AssetTable, BrokenStreamsGiveNone) {
  const auto big = raw_stream(random_bytes(9000));
  auto corrupt = raw_stream(random_bytes(100));
  corrupt[2] |= 0x80;  // a padding bit before the raw bytes, which must be zero
  const std::vector<std::vector<std::uint8_t>> broken = {
      {},
      {kHello.begin(), kHello.end() - 1},  // last byte missing
      {big.begin(), big.begin() + 5000},   // cut in the middle, past one step
      {big.begin(), big.end() - 1},
      corrupt,
  };
  for (std::size_t i = 0; i < broken.size(); ++i) {
    const std::array<shell::AssetEntry, 1> files{{{"/x", broken[i]}}};
    EXPECT_FALSE(shell::AssetTable(files, {}, {}).lookup("/x")) << i;
  }
}

TEST(AssetTable, KeysMatchExactly) {
  const std::array<shell::AssetEntry, 2> files{{{"/a.html", kHello}, {"/b/c.html", kHello}}};
  const shell::AssetTable table(files, {}, {});
  EXPECT_TRUE(table.lookup("/a.html"));
  EXPECT_TRUE(table.lookup("/b/c.html"));
  for (std::string_view miss :
       std::initializer_list<std::string_view>{"a.html", "/a.htm", "/a.html/", "/A.html", "/", "",
                                               "/b", std::string_view("/a.html\0", 8)}) {
    EXPECT_FALSE(table.lookup(miss)) << miss;
  }
}

TEST(AssetTable, ListingAndHashes) {
  const std::array<shell::AssetEntry, 2> files{{{"/one", kHello}, {"/two", {}}}};
  const std::array<std::string_view, 1> global{"sha256-g"};
  const std::array<std::string_view, 2> page{"sha256-p1", "sha256-p2"};
  const std::array<shell::AssetPageHashes, 1> pages{{{"/one", page}}};

  const shell::AssetTable empty(files, {}, {});
  ASSERT_EQ(empty.entries().size(), 2u);
  EXPECT_EQ(empty.entries()[0].key, "/one");
  EXPECT_EQ(empty.entries()[0].bytes.data(), kHello.data());  // stored bytes, borrowed
  EXPECT_EQ(empty.entries()[1].key, "/two");
  EXPECT_TRUE(empty.csp_hashes("/one").empty());

  const shell::AssetTable table(files, global, pages);
  const shell::AssetTable copy = table;
  EXPECT_EQ(copy.csp_hashes("/one"),
            (std::vector<std::string_view>{"sha256-g", "sha256-p1", "sha256-p2"}));
  EXPECT_EQ(copy.csp_hashes("/two"), (std::vector<std::string_view>{"sha256-g"}));
}

TEST(AssetKeyForPath, Table) {
  struct Case {
    std::string_view path;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/offline.html", "/offline.html"},
      {"offline.html", "/offline.html"},
      {"/offline.html/", "/offline.html"},
      {"/offline.html//", "/offline.html/"},
      {"//offline.html", "/offline.html"},
      {"/offline%2Ehtml", "/offline.html"},
      {"/a%20b/c", "/a b/c"},
      {"/a%2fb", "/a/b"},
      {"/a\\b", "/a/b"},
      {"/100%", "/100%"},
      {"/%zz", "/%zz"},
      {"/caf%C3%A9", "/caf\xC3\xA9"},
      {"/%FF", std::nullopt},
      {"/%C0%AF", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::asset_key_for_path(c.path), c.key) << c.path;
  }
}

}  // namespace
