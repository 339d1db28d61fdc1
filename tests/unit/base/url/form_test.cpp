/*
 * Tests url::form_urlencoded_parse and url::form_urlencoded_serialize. Parsing splits on '&' and
 * then on the first '=', turns '+' into a space, decodes valid escapes and replaces invalid UTF-8.
 * Serializing escapes every byte outside a small safe set and writes a space as '+'. Serializing
 * and then parsing must give the original pairs back.
 */
#include "base/url/form.h"

#include <gtest/gtest.h>

namespace {

using Pairs = std::vector<url::FormPair>;

TEST(FormUrlencoded, ParseDecodesPairs) {
  struct Case {
    std::string_view bytes;
    Pairs pairs;
  };
  // Empty segments between '&' are dropped. An escape that is not '%' with two hex digits, such as
  // "%zz" or "%4", is kept literally.
  const Case cases[] = {
      {"", {}},
      {"a=b&&c=d&", {{"a", "b"}, {"c", "d"}}},
      {"a&=b&c=d=e", {{"a", ""}, {"", "b"}, {"c", "d=e"}}},
      {"a+b=c%20d+%2B", {{"a b", "c d +"}}},
      {"%zz=%4&%=x", {{"%zz", "%4"}, {"%", "x"}}},
      {"code=%C3%A9t%C3%A9", {{"code", "\xC3\xA9t\xC3\xA9"}}},
      // Invalid UTF-8, escaped or raw, becomes U+FFFD; a truncated sequence is one replacement.
      {"a=%FF&b=%C3&c=\xE2\x82", {{"a", "\xEF\xBF\xBD"}, {"b", "\xEF\xBF\xBD"}, {"c", "\xEF\xBF\xBD"}}},
      {"x=%C3%28", {{"x", "\xEF\xBF\xBD("}}},
      {"x=%ED%A0%80", {{"x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(url::form_urlencoded_parse(c.bytes), c.pairs) << c.bytes;
}

TEST(FormUrlencoded, SerializeEncodesEveryByteButTheSafeOnes) {
  // "*-._" pass through unescaped, while "~" and "!'()" are escaped. A pair with an empty name and
  // value still serializes as "=".
  const Pairs pairs = {{"locale", "en US"}, {"next", "/a?b=c&d"}, {"k", "*-._~!'()\xC3\xA9"}, {"", ""}};
  EXPECT_EQ(url::form_urlencoded_serialize(pairs),
            "locale=en+US&next=%2Fa%3Fb%3Dc%26d&k=*-._%7E%21%27%28%29%C3%A9&=");
  EXPECT_EQ(url::form_urlencoded_serialize({}), "");
  // Serializing and parsing again gives the pairs back.
  EXPECT_EQ(url::form_urlencoded_parse(url::form_urlencoded_serialize(pairs)), pairs);
}

}  // namespace
