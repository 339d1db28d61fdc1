/*
 * Checks base64 encoding and decoding against fixed text pairs in both directions, the URL-safe
 * unpadded encoder against the standard one on the same bytes, and each malformed input against
 * the specific error it must produce.
 */
#include "base/encoding/base64.h"

#include <gtest/gtest.h>

namespace {

// Copies the characters as bytes, so the expected results compare directly with the decoder's byte
// vectors.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encoding::base64_encode(bytes_of(plain)), encoded);
    auto decoded = encoding::base64_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(*decoded, bytes_of(plain));
  }
}

// These bytes are chosen so that the standard encoding contains both '+' and '/'. The URL-safe
// form must swap them for '-' and '_' and drop the padding.
TEST(Base64, UrlSafeUnpadded) {
  const std::vector<std::uint8_t> bytes = {0xfb, 0xff, 0xbf, 0x01};
  EXPECT_EQ(encoding::base64_encode(bytes), "+/+/AQ==");
  EXPECT_EQ(encoding::base64url_encode_unpadded(bytes), "-_-_AQ");
}

// The length is checked first: "Zm9v\n" has five characters, so it fails on length before the
// newline is ever treated as a bad character. The final case has valid length and characters, but
// the bits left over before the padding are not zero.
TEST(Base64, RejectsMalformedText) {
  const std::pair<std::string_view, encoding::Base64Error> cases[] = {
      {"Zg=", encoding::Base64Error::bad_length},
      {"Zm9v\n", encoding::Base64Error::bad_length},
      {"Zm-v", encoding::Base64Error::bad_character},
      {"Z===", encoding::Base64Error::bad_padding},
      {"Zg==Zg==", encoding::Base64Error::bad_padding},
      {"Zh==", encoding::Base64Error::bad_padding},
  };
  for (const auto& [text, error] : cases) {
    auto decoded = encoding::base64_decode(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), error) << text;
  }
}

}  // namespace
