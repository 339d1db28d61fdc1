/*
 * Tests AssetTable, which maps exact keys to brotli-compressed entries of a known decoded size and
 * decompresses them on each lookup. A lookup gives no value when the stream is broken or decodes
 * to a length other than the entry's. Also covered are the entry listing, the CSP hash lists, and
 * asset_key_for_path, which turns a request path into a table key. Large inputs come from
 * RawBrotliWriter, which wraps bytes in stored meta-blocks, so any size can be built without
 * compressing anything.
 */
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

  // Each call appends one stored meta-block. data must hold 1 to 65536 bytes, because MLEN − 1 is
  // written in 16 bits, four nibbles; an empty span would wrap that value.
  void block(std::span<const std::uint8_t> data) {
    bits(0, 1);                                             // ISLAST
    bits(0, 2);                                             // MNIBBLES = 4
    bits(static_cast<std::uint32_t>(data.size() - 1), 16);  // MLEN - 1
    bits(1, 1);                                             // ISUNCOMPRESSED
    // Stored bytes must start on a byte boundary. The unused high bits of the current byte stay
    // zero, because every byte is pushed as 0.
    pad();
    out_.insert(out_.end(), data.begin(), data.end());
  }

  // Closes the stream with an empty last meta-block, ISLAST then ISLASTEMPTY, pads to a whole byte
  // and returns a copy of the buffer.
  std::vector<std::uint8_t> finish() {
    bits(1, 1);  // ISLAST
    bits(1, 1);  // ISLASTEMPTY
    pad();
    return out_;
  }

 private:
  // Packs bits least significant first. A new zero byte is pushed whenever used_ is 0, and bit i
  // of value lands at position used_ of the last byte. For example, bits(1, 1) then bits(0, 2) on
  // an empty buffer give one byte, 0x01, and leave used_ at 3.
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) out_.push_back(0);
      out_.back() = static_cast<std::uint8_t>(out_.back() | (((value >> i) & 1u) << used_));
      used_ = (used_ + 1) % 8;
    }
  }
  void pad() { used_ = 0; }

  std::vector<std::uint8_t> out_;
  // The number of bits already filled in out_.back(); 0 means the next bit starts a new byte.
  int used_ = 0;
};

// Splits data into meta-blocks of at most `block` bytes; empty data gives only the header and the
// closing block. For example, 9000 bytes with block 5000 become two blocks, of 5000 and 4000
// bytes.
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
  // The seed is fixed, so every call of the same size gives the same bytes. That is why two
  // separate random_bytes(9000) calls compare equal below.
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
  // The third field is the decoded size: the 13 bytes of "hello, world\n". The two empty arguments
  // mean no CSP hashes.
  const std::array<shell::AssetEntry, 1> files{{{"/hello.txt", kHello, 13}}};
  const shell::AssetTable table(files, {}, {});
  auto first = table.lookup("/hello.txt");
  auto second = table.lookup("/hello.txt");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, bytes_of("hello, world\n"));
  EXPECT_EQ(*first, *second);
  // Different data pointers show that each lookup decodes into a fresh buffer instead of handing
  // back a shared one.
  EXPECT_NE(first->data(), second->data());
}

TEST(AssetTable, StreamsLargerThanOneStepDecodeWhole) {
  // Input and output both span several 4096-byte steps, and blocks end off step boundaries.
  for (std::size_t size : {1u, 4095u, 4096u, 4097u, 12289u, 130000u}) {
    const auto data = random_bytes(size);
    // With blocks of 5000 bytes, the 12289-byte input has block ends at 5000 and 10000, and
    // neither is a multiple of 4096.
    const auto stored = raw_stream(data, 5000);
    const std::array<shell::AssetEntry, 1> files{{{"/big.bin", stored, size}}};
    const shell::AssetTable table(files, {}, {});
    const auto got = table.lookup("/big.bin");
    ASSERT_TRUE(got) << size;
    EXPECT_EQ(*got, data) << size;
  }
}

TEST(AssetTable, BrokenStreamsGiveNone) {
  const auto big = raw_stream(random_bytes(9000));
  auto corrupt = raw_stream(random_bytes(100));
  // The header takes 21 bits: the window bit, ISLAST, two MNIBBLES bits, 16 length bits and
  // ISUNCOMPRESSED. So byte 2 holds the last five header bits and three padding bits, and 0x80
  // sets the highest padding bit.
  corrupt[2] |= 0x80;  // a padding bit before the raw bytes, which must be zero
  struct Case {
    std::vector<std::uint8_t> stored;
    std::size_t size;
  };
  // Streams that end early are refused wherever they stop, and so is one with a set padding bit.
  // The fourth row loses only its final byte, which holds the closing block's two bits.
  const std::vector<Case> broken = {
      {{}, 0},
      {{kHello.begin(), kHello.end() - 1}, 13},  // last byte missing
      {{big.begin(), big.begin() + 5000}, 9000},  // cut in the middle, past one step
      {{big.begin(), big.end() - 1}, 9000},
      {corrupt, 100},
  };
  for (std::size_t i = 0; i < broken.size(); ++i) {
    const std::array<shell::AssetEntry, 1> files{{{"/x", broken[i].stored, broken[i].size}}};
    EXPECT_FALSE(shell::AssetTable(files, {}, {}).lookup("/x")) << i;
  }
}

// 106 bytes that decode to 128 MiB of zeros.
constexpr std::array<std::uint8_t, 106> kZeroBomb = {
    0xcf, 0xff, 0xff, 0x7f, 0xf8, 0x27, 0x00, 0xe2, 0xb1, 0x40, 0x20, 0xf7, 0xfe, 0x9f, 0xff, 0xff,
    0xff, 0xf0, 0x4f, 0x00, 0xc4, 0x61, 0x01, 0x80, 0xee, 0xfd, 0x3f, 0xff, 0xff, 0xff, 0xe1, 0x9f,
    0x00, 0x88, 0xc3, 0x22, 0x00, 0xdd, 0xfb, 0x7f, 0xfe, 0xff, 0xff, 0xc3, 0x3f, 0x01, 0x10, 0x87,
    0x05, 0x00, 0xba, 0xf7, 0xff, 0xfc, 0xff, 0xff, 0x87, 0x7f, 0x02, 0x20, 0x0e, 0x0b, 0x00, 0x74,
    0xef, 0xff, 0xf9, 0xff, 0xff, 0x0f, 0xff, 0x04, 0x40, 0x1c, 0x16, 0x00, 0xe8, 0xde, 0xff, 0xf3,
    0xff, 0xff, 0x1f, 0xfe, 0x09, 0x80, 0x38, 0x2c, 0x00, 0xd0, 0xbd, 0xff, 0xe7, 0xff, 0xff, 0x3f,
    0xfc, 0x13, 0x00, 0x71, 0x58, 0x00, 0xa0, 0x7b, 0xff, 0x3f};

// The decoded length must equal the entry's size exactly, and the stream must end where the stored
// bytes end. A result that is too long or too short is refused, as are trailing bytes, a second
// copy of the stream, and a stream that would expand past the size.
TEST(AssetTable, DecodesExactlyTheEntrySizeAndNothingAfterIt) {
  const auto data = random_bytes(9000);
  const auto big = raw_stream(data, 5000);
  auto with_tail = [](std::span<const std::uint8_t> stream, std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> out(stream.begin(), stream.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  struct Case {
    std::string_view name;
    std::vector<std::uint8_t> stored;
    std::size_t size;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {"exact", {kHello.begin(), kHello.end()}, 13, true},
      {"exact, several steps", big, 9000, true},
      {"one byte more than the entry holds", {kHello.begin(), kHello.end()}, 12, false},
      {"one byte less than the entry holds", {kHello.begin(), kHello.end()}, 14, false},
      {"several steps, one byte more", big, 8999, false},
      {"a zero byte after the stream", with_tail(kHello, {0}), 13, false},
      {"the stream twice", with_tail(kHello, {kHello.begin(), kHello.end()}), 13, false},
      {"a byte after a long stream", with_tail(big, {0}), 9000, false},
      {"expands far past the entry", {kZeroBomb.begin(), kZeroBomb.end()}, 2119, false},
      {"expands past an empty entry", {kZeroBomb.begin(), kZeroBomb.end()}, 0, false},
  };
  for (const Case& c : cases) {
    const std::array<shell::AssetEntry, 1> files{{{"/x", c.stored, c.size}}};
    const auto got = shell::AssetTable(files, {}, {}).lookup("/x");
    ASSERT_EQ(got.has_value(), c.decodes) << c.name;
    if (got) {
      EXPECT_EQ(got->size(), c.size) << c.name;
    }
  }
  // After all those refusals, the same 9000-byte stream still decodes to the original bytes; the
  // optional result is compared directly with the vector.
  const std::array<shell::AssetEntry, 1> files{{{"/x", big, 9000}}};
  EXPECT_EQ(shell::AssetTable(files, {}, {}).lookup("/x"), data);
}

TEST(AssetTable, KeysMatchExactly) {
  const std::array<shell::AssetEntry, 2> files{{{"/a.html", kHello, 13}, {"/b/c.html", kHello, 13}}};
  const shell::AssetTable table(files, {}, {});
  EXPECT_TRUE(table.lookup("/a.html"));
  EXPECT_TRUE(table.lookup("/b/c.html"));
  // Lookup changes nothing about the key. There is no added leading slash, no case folding, no
  // trimming of a trailing slash and no prefix match, and a key with an embedded NUL is a
  // different key.
  for (std::string_view miss :
       std::initializer_list<std::string_view>{"a.html", "/a.htm", "/a.html/", "/A.html", "/", "",
                                               "/b", std::string_view("/a.html\0", 8)}) {
    EXPECT_FALSE(table.lookup(miss)) << miss;
  }
}

TEST(AssetTable, ListingAndHashes) {
  // "/two" has no stored bytes and a decoded size of 0; the test only lists it and asks for its
  // hashes.
  const std::array<shell::AssetEntry, 2> files{{{"/one", kHello, 13}, {"/two", {}, 0}}};
  const std::array<std::string_view, 1> global{"sha256-g"};
  const std::array<std::string_view, 2> page{"sha256-p1", "sha256-p2"};
  const std::array<shell::AssetPageHashes, 1> pages{{{"/one", page}}};

  const shell::AssetTable empty(files, {}, {});
  ASSERT_EQ(empty.entries().size(), 2u);
  EXPECT_EQ(empty.entries()[0].key, "/one");
  EXPECT_EQ(empty.entries()[0].bytes.data(), kHello.data());  // stored bytes, borrowed
  EXPECT_EQ(empty.entries()[1].key, "/two");
  // With no global hashes and no page hashes, csp_hashes gives an empty list.
  EXPECT_TRUE(empty.csp_hashes("/one").empty());

  const shell::AssetTable table(files, global, pages);
  const shell::AssetTable copy = table;
  // The lists survive the copy. The global hashes come first, then the page's own, and a key
  // without page hashes gets only the global ones.
  EXPECT_EQ(copy.csp_hashes("/one"),
            (std::vector<std::string_view>{"sha256-g", "sha256-p1", "sha256-p2"}));
  EXPECT_EQ(copy.csp_hashes("/two"), (std::vector<std::string_view>{"sha256-g"}));
}

// Both "" and "/" map to "/index.html". A missing leading slash is added, several leading slashes
// become one, and one trailing slash is dropped, so "//" at the end leaves one. Percent escapes
// are decoded, %2f included, and a backslash becomes '/'. A '%' without two hex digits after it
// stays as it is. The decoded bytes must be valid UTF-8, so "%FF" and the overlong "%C0%AF" give
// no key.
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
