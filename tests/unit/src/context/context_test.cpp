/*
 * Builds the generated context from the embedded asset table and checks its settings, package
 * data, updater plugin settings, window icon and access manifests against fixed values. It also
 * checks that the context keeps its own asset table after the caller's table is destroyed.
 * Finally, it checks that the built-in update key is accepted by the minisign decoder.
 */
#include "src/context/context.h"

#include <gtest/gtest.h>

#include "base/minisign/minisign.h"
#include "src/context/config.h"
#include "src/context/embedded_assets.h"

namespace {

TEST(GeneratedContext, SettingsAndPackage) {
  const auto context = context::build_generated_context(context::embedded_asset_table());
  const auto& s = context.settings;
  EXPECT_EQ(s.product_name, "Velarind");
  EXPECT_EQ(s.version, "0.1.2");
  EXPECT_EQ(s.identifier, "app.velarind.desktop");
  EXPECT_EQ(s.identifier.size(), 20u);
  EXPECT_EQ(s.frontend_dir, "offline");
  EXPECT_EQ(s.bundle_icons, std::vector<std::string>{"icons/icon.ico"});
  EXPECT_EQ(s.configured_windows, 0u);
  EXPECT_FALSE(s.content_security_policy);
  EXPECT_FALSE(s.dev_url);
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_FALSE(s.with_global_page_api);

  ASSERT_EQ(s.plugin_settings.size(), 1u);
  const auto& updater = s.plugin_settings.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  EXPECT_EQ(updater.at("endpoints")[0], "https://velarind.app/download/mac/latest.json");
  EXPECT_EQ(updater.at("pubkey"), std::string(context::config::update_public_key()));

  const auto& p = context.package;
  EXPECT_EQ(p.name, *s.product_name);
  // The version has no pre-release or build parts, so to_string gives back exactly the settings
  // version string.
  EXPECT_EQ(p.version, (semver::Version{0, 1, 2, {}, {}}));
  EXPECT_EQ(semver::to_string(p.version), *s.version);
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "Velarind for Mac: a window onto the deployed web app");
  EXPECT_EQ(p.package_name, "velarind-desktop");

  ASSERT_TRUE(context.window_icon);
  EXPECT_EQ(context.window_icon->width, 256u);
  EXPECT_EQ(context.window_icon->height, 256u);
  // 256 by 256 pixels at four bytes each gives 262144 bytes.
  EXPECT_EQ(context.window_icon->rgba.size(), 262144u);
  EXPECT_FALSE(context.application_icon);
  EXPECT_FALSE(context.plugin_page_scripts);
  // Fifteen manifests, matching the key-by-key list checked in manifests_test.
  EXPECT_EQ(context.access.manifests().size(), 15u);
}

TEST(GeneratedContext, OwnsItsCopyOfTheAssetTable) {
  // The lambda's table is destroyed before the lookup runs, so a hit shows the context holds its
  // own table rather than referring to the caller's.
  auto context = [] {
    const shell::AssetTable caller = context::embedded_asset_table();
    return context::build_generated_context(caller);
  }();
  ASSERT_TRUE(context.asset_table);
  EXPECT_TRUE(context.asset_table->lookup("/offline.html").has_value());
}

TEST(BuiltInConfiguration, UpdatePublicKeyIsAMinisignKeyFile) {
  const std::string_view key = context::config::update_public_key();
  EXPECT_EQ(key.size(), 152u);
  // The updater's own reader is the judge of a key file.
  const auto read = minisign::decode_public_key(key);
  EXPECT_TRUE(read.has_value()) << minisign::to_string(read.error());
}

}  // namespace
