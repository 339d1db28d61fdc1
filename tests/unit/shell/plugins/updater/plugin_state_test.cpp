#include "shell/plugins/updater/plugin.h"

#include "tests/support/minisign_tool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// A public key (its secret half was never kept); enough for settings that are not used to verify.
const std::string kPublicKeyFile =
    "untrusted comment: minisign public key 414DBC5721F5F57D\n"
    "RWR99fUhV7xNQUzsfuvSB8b37Ka1o3XMvoNGLdlyGVpVP1OA92v6pF/I\n";

// The settings are judged when an updater is built from the state, never earlier.
TEST(UpdaterPluginState, BuildJudgesTheSectionAndTheRunningVersion) {
  const nlohmann::json good = {{"endpoints", {"https://velarind.example/download/mac/latest.json"}},
                               {"pubkey", test_support::base64_of(kPublicKeyFile)}};
  struct Case {
    const char* name;
    nlohmann::json section;
    std::string version;
    bool builds;
  };
  const Case cases[] = {
      {"good", good, "0.1.2", true},
      {"pre-release running version", good, "0.1.2-beta.1", true},
      {"no section", nlohmann::json(), "0.1.2", false},
      {"section without a key", {{"endpoints", good["endpoints"]}}, "0.1.2", false},
      {"running version not SemVer", good, "0.1", false},
      {"running version empty", good, "", false},
      {"running version not UTF-8", good, "0.1.\xff", false},
  };
  for (const auto& c : cases) {
    const updater::PluginState state(c.section, c.version);
    const auto built = state.build();
    EXPECT_EQ(built.has_value(), c.builds) << c.name;
    if (!built) {
      EXPECT_EQ(built.error().kind, updater::ErrorKind::settings) << c.name;
      EXPECT_FALSE(updater::to_string(built.error()).empty()) << c.name;
    }
  }
}

}  // namespace
