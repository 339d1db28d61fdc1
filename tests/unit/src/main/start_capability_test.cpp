// The capability the setup step adds, made from the start URL's origin as the setup step
// makes it: which page origins it lets call the seven commands.
#include <gtest/gtest.h>

#include "base/url/url.h"
#include "src/context/access.h"

namespace {

bool allowed(const char* start, const char* caller_origin, const char* command = "sign_in") {
  auto authority = context::build_access_authority();
  auto url = url::Url::parse(start);
  EXPECT_TRUE(url.has_value());
  EXPECT_TRUE(authority.add_capability(context::velarind_capability(context::origin_pattern(url->origin()))));
  return authority.check(command, {"main", "main", false, caller_origin}).has_value();
}

TEST(StartCapability, CoversEveryPathOfTheStartOriginOnly) {
  EXPECT_TRUE(allowed("https://velarind.app/app?x=1#f", "https://velarind.app"));
  EXPECT_TRUE(allowed("https://velarind.app:443/", "https://velarind.app"));
  EXPECT_TRUE(allowed("https://velarind.app:8443/app", "https://velarind.app:8443"));
  EXPECT_FALSE(allowed("https://velarind.app:8443/app", "https://velarind.app"));
  EXPECT_FALSE(allowed("https://velarind.app/", "https://velarind.app:8443"));
  EXPECT_FALSE(allowed("https://velarind.app/", "https://other.test"));
  EXPECT_FALSE(allowed("https://velarind.app/", "http://velarind.app"));
  EXPECT_FALSE(allowed("https://velarind.app/", "https://velarind.app", "retry"));
  EXPECT_TRUE(allowed("https://VELARIND.app/", "https://velarind.app", "boards_on_screen"));
}

}  // namespace
