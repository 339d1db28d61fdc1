#include "base/encoding/utf8.h"

#include <gtest/gtest.h>

namespace {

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
  EXPECT_EQ(encoding::utf8_lossy("a\xe2\x82" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(encoding::utf8_lossy("\xf0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(encoding::utf8_lossy("h\xc3\xa9"), "h\xc3\xa9");
}

}  // namespace
