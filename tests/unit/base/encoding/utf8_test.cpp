#include "base/encoding/utf8.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(Utf8, Validity) {
  EXPECT_TRUE(encoding::is_valid_utf8(""));
  EXPECT_TRUE(encoding::is_valid_utf8("h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80"));
  EXPECT_TRUE(encoding::is_valid_utf8("\xf4\x8f\xbf\xbf"));       // U+10FFFF
  EXPECT_FALSE(encoding::is_valid_utf8("\xf4\x90\x80\x80"));      // above U+10FFFF
  EXPECT_FALSE(encoding::is_valid_utf8("\xe0\x80\xaf"));          // overlong
  EXPECT_FALSE(encoding::is_valid_utf8("\xed\xbf\xbf"));          // surrogate
  EXPECT_FALSE(encoding::is_valid_utf8("\xe2\x82"));              // cut short
  EXPECT_FALSE(encoding::is_valid_utf8("\x80"));                  // stray continuation
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"GET /done", "GET /done"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong lead bytes are never valid
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong three-byte form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                        // cut off at the end: one replacement
      {"\xF0\x9F\x98x", "\xEF\xBF\xBDx"},                      // broken off: the breaking byte is kept
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"nul\0here"s, "nul\0here"s},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(encoding::utf8_lossy(bytes), text) << bytes;
}

}  // namespace
