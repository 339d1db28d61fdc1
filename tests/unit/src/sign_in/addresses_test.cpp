/*
 * Checks the two sign-in addresses built from a start URL: the start address with challenge, port,
 * locale and optional provider, and the redeem address with code, verifier and optional next. Both
 * replace the start URL's path, keep its query ahead of the added parameters and keep its
 * fragment. Values are form-encoded, with spaces as plus, so "de DE/x" becomes de+DE%2Fx.
 */
#include "src/sign_in/addresses.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Dereferences the parse result without checking it, so every text passed here must be a valid
// URL.
url::Url parsed(std::string_view text) { return *url::Url::parse(text); }

constexpr std::string_view kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

TEST(Addresses, StartAddressCarriesChallengePortLocaleAndOnlyTheExactProvider) {
  struct Case {
    std::string_view start;
    std::optional<std::string> locale;
    std::optional<std::string> provider;
    std::string_view expected;
  };
  // Locale falls back to en-US only when absent, and an empty locale is sent empty. provider is
  // added only for the exact value apple: other casing, a trailing space or an empty string leave
  // it out.
  const Case cases[] = {
      {"https://velarind.test", std::nullopt, std::nullopt,
       "https://velarind.test/api/auth/desktop/start?challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
       "&port=4321&locale=en-US"},
      {"https://velarind.test", "", std::nullopt,
       "https://velarind.test/api/auth/desktop/start?challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
       "&port=4321&locale="},
      {"https://velarind.test", "de DE/x", std::nullopt,
       "https://velarind.test/api/auth/desktop/start?challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
       "&port=4321&locale=de+DE%2Fx"},
      {"https://velarind.test", std::nullopt, "apple",
       "https://velarind.test/api/auth/desktop/start?challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
       "&port=4321&locale=en-US&provider=apple"},
      {"https://velarind.test", "fr", "Apple",
       "https://velarind.test/api/auth/desktop/start?challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
       "&port=4321&locale=fr"},
      {"https://velarind.test", std::nullopt, "apple ",
       "https://velarind.test/api/auth/desktop/start?challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
       "&port=4321&locale=en-US"},
      {"https://velarind.test", std::nullopt, "",
       "https://velarind.test/api/auth/desktop/start?challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
       "&port=4321&locale=en-US"},
      // The start URL's own path goes; its query and fragment stay.
      {"https://velarind.test:8443/app/home/", std::nullopt, std::nullopt,
       "https://velarind.test:8443/api/auth/desktop/start?challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
       "&port=4321&locale=en-US"},
      {"https://velarind.test/app?ref=desk%20top#top", std::nullopt, "apple",
       "https://velarind.test/api/auth/desktop/start?ref=desk%20top&challenge="
       "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&port=4321&locale=en-US&provider=apple#top"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign_in::start_address(parsed(c.start), kChallenge, 4321, c.locale, c.provider).href(), c.expected)
        << c.start;
  }
}

TEST(Addresses, StartAddressWritesThePortInPlainDecimal) {
  // The two ends of the range show the port is written without grouping, padding or a sign.
  const auto address = sign_in::start_address(parsed("https://velarind.test"), "c", 65535, std::nullopt, std::nullopt);
  EXPECT_EQ(address.href(), "https://velarind.test/api/auth/desktop/start?challenge=c&port=65535&locale=en-US");
  const auto low = sign_in::start_address(parsed("https://velarind.test"), "c", 80, std::nullopt, std::nullopt);
  EXPECT_EQ(low.href(), "https://velarind.test/api/auth/desktop/start?challenge=c&port=80&locale=en-US");
}

TEST(Addresses, RedeemAddressCarriesCodeVerifierAndNextWhenPresent) {
  struct Case {
    std::string_view start;
    std::string_view code;
    std::optional<std::string> next;
    std::string_view expected;
  };
  // Code and next are form-encoded, so "a b+c&d=é" becomes a+b%2Bc%26d%3D%C3%A9, with é written as
  // its UTF-8 bytes. next appears whenever it is given, even when empty.
  const Case cases[] = {
      {"https://velarind.test/", "abc", std::nullopt,
       "https://velarind.test/api/auth/desktop/redeem?code=abc&verifier=V-_V"},
      {"https://velarind.test/", "a b+c&d=é", "",
       "https://velarind.test/api/auth/desktop/redeem?code=a+b%2Bc%26d%3D%C3%A9&verifier=V-_V&next="},
      {"https://velarind.test/home?ref=1#frag", "abc", "/inbox?x=1",
       "https://velarind.test/api/auth/desktop/redeem?ref=1&code=abc&verifier=V-_V&next=%2Finbox%3Fx%3D1#frag"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign_in::redeem_address(parsed(c.start), c.code, "V-_V", c.next).href(), c.expected) << c.start;
  }
}

}  // namespace
