/*
 * Pins the permission manifests from build_manifests and app_manifest: the key order, each
 * manifest's permission count and default group, and the shape of each permission record. The
 * tests walk the maps in iteration order against ordered expected rows, so both ordering and
 * contents are fixed here. The helpers collect identifiers and extract the one command a
 * permission names, flagging records that name more or fewer. The opener's allow-default-urls
 * record is exempt from the one-command rule because it carries a URL scope instead.
 */
#include "src/context/manifests.h"

#include <gtest/gtest.h>

namespace {

// Also checks that every map key equals the identifier stored in its record.
std::vector<std::string> identifiers(const shell::PermissionManifest& m) {
  std::vector<std::string> out;
  for (const auto& [id, record] : m.permissions) {
    EXPECT_EQ(id, record.identifier);
    out.push_back(id);
  }
  return out;
}

// Which single command a permission names, and whether it allows (true) or denies it.
std::pair<std::string, bool> sole_command(const shell::PermissionRecord& r) {
  // A record naming zero or two commands fails here. The fallback still returns a pair, so the
  // caller can compare and report.
  EXPECT_EQ(r.allow_commands.size() + r.deny_commands.size(), 1u) << r.identifier;
  if (!r.allow_commands.empty()) return {r.allow_commands.front(), true};
  if (!r.deny_commands.empty()) return {r.deny_commands.front(), false};
  return {"", false};
}

TEST(AppManifest, SixteenPermissionsEachNamingOneCommand) {
  struct Row {
    std::string identifier, command;
    bool allows;
  };
  // Rows follow the map's iteration order: every allow- identifier sorts before every deny- one,
  // and each kind is alphabetical.
  const std::vector<Row> expected = {
      {"allow-boards-on-screen", "boards_on_screen", true}, {"allow-open-external", "open_external", true},
      {"allow-open-settings", "open_settings", true},       {"allow-push-allow", "push_allow", true},
      {"allow-push-state", "push_state", true},             {"allow-retry", "retry", true},
      {"allow-sign-in", "sign_in", true},                   {"allow-sign-in-cancel", "sign_in_cancel", true},
      {"deny-boards-on-screen", "boards_on_screen", false}, {"deny-open-external", "open_external", false},
      {"deny-open-settings", "open_settings", false},       {"deny-push-allow", "push_allow", false},
      {"deny-push-state", "push_state", false},             {"deny-retry", "retry", false},
      {"deny-sign-in", "sign_in", false},                   {"deny-sign-in-cancel", "sign_in_cancel", false},
  };
  const auto manifest = context::app_manifest();
  ASSERT_EQ(manifest.permissions.size(), expected.size());
  // The iterator advances in step with the rows, so a record out of place fails the identifier
  // check at its position.
  auto it = manifest.permissions.begin();
  for (const Row& row : expected) {
    const shell::PermissionRecord& r = (it++)->second;
    EXPECT_EQ(r.identifier, row.identifier);
    EXPECT_EQ(sole_command(r), std::make_pair(row.command, row.allows)) << row.identifier;
    // Rebuilding the record from only its identifier and command lists, then comparing for
    // equality, catches any other field that is set.
    EXPECT_EQ(r, (shell::PermissionRecord{.identifier = r.identifier,
                                          .allow_commands = r.allow_commands,
                                          .deny_commands = r.deny_commands}))
        << row.identifier << " carries more than its command";
  }
  EXPECT_FALSE(manifest.default_group.has_value());
  EXPECT_TRUE(manifest.groups.empty());
  EXPECT_FALSE(manifest.global_scope_schema.has_value());
  // app_manifest must equal the "__app-acl__" entry that build_manifests returns.
  EXPECT_EQ(manifest, context::build_manifests().at("__app-acl__"));
}

TEST(Manifests, FifteenKeysWithTheirCountsAndDefaultGroups) {
  struct Row {
    std::string key;
    std::size_t permissions;
    std::vector<std::string> default_members;
  };
  // Counts add up to 55 (16+4+4+10+7+8+6). core has no permissions of its own; its default group
  // names other manifests' default groups by prefixed name.
  const std::vector<Row> expected = {
      {"__app-acl__", 16, {}},
      {"core",
       0,
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app", 4, {"allow-version", "allow-name"}},
      {"core:event", 0, {}},
      {"core:image", 0, {}},
      {"core:menu", 0, {}},
      {"core:path", 0, {}},
      {"core:resources", 0, {}},
      {"core:tray", 0, {}},
      {"core:webview", 0, {}},
      {"core:window", 4, {"allow-inner-size", "allow-title"}},
      {"dialog", 10, {"allow-message", "allow-save", "allow-open"}},
      {"opener", 7, {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"updater", 8, {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
      {"window-state", 6, {"allow-filename", "allow-restore-state", "allow-save-window-state"}},
  };
  const auto manifests = context::build_manifests();
  ASSERT_EQ(manifests.size(), expected.size());
  std::size_t total = 0;
  auto it = manifests.begin();
  for (const Row& row : expected) {
    const auto& [key, m] = *it++;
    ASSERT_EQ(key, row.key);
    EXPECT_EQ(m.permissions.size(), row.permissions) << key;
    total += m.permissions.size();
    EXPECT_TRUE(m.groups.empty()) << key;
    EXPECT_FALSE(m.global_scope_schema.has_value()) << key;
    // The app manifest has no default group, so the default-group checks are skipped for it.
    if (key == "__app-acl__") continue;
    ASSERT_TRUE(m.default_group.has_value()) << key;
    EXPECT_EQ(*m.default_group, (shell::PermissionGroup{"default", "", row.default_members})) << key;
  }
  EXPECT_EQ(total, 55u);
}

TEST(Manifests, CommonFormOfCoreAndPluginManifests) {
  for (const auto& [key, m] : context::build_manifests()) {
    for (const auto& [id, r] : m.permissions) {
      // allow-default-urls names no command and carries a scope, so it would fail these checks.
      if (key == "opener" && id == "allow-default-urls") continue;
      EXPECT_FALSE(r.description || r.scope_allow || r.scope_deny || r.target_platforms || r.permission_version)
          << key << " " << id;
      const auto [command, allows] = sole_command(r);
      EXPECT_EQ(id.starts_with("allow-"), allows) << key << " " << id;
      // Every permission has its counterpart of the other kind.
      const std::string other = allows ? "deny-" + id.substr(6) : "allow-" + id.substr(5);
      EXPECT_TRUE(m.permissions.contains(other)) << key << " " << id;
    }
    // core's default members are other manifests' groups rather than its own permissions, so only
    // the other manifests are checked for allow- members they contain.
    if (key == "core" || !m.default_group) continue;
    for (const std::string& member : m.default_group->permissions) {
      EXPECT_TRUE(member.starts_with("allow-") && m.permissions.contains(member)) << key << " " << member;
    }
  }
}

TEST(Manifests, PluginPermissionsAsFixed) {
  const auto manifests = context::build_manifests();
  using Ids = std::vector<std::string>;
  EXPECT_EQ(identifiers(manifests.at("dialog")),
            (Ids{"allow-ask", "allow-confirm", "allow-message", "allow-open", "allow-save", "deny-ask",
                 "deny-confirm", "deny-message", "deny-open", "deny-save"}));
  EXPECT_EQ(identifiers(manifests.at("opener")),
            (Ids{"allow-default-urls", "allow-open-path", "allow-open-url", "allow-reveal-item-in-dir",
                 "deny-open-path", "deny-open-url", "deny-reveal-item-in-dir"}));
  EXPECT_EQ(identifiers(manifests.at("updater")),
            (Ids{"allow-check", "allow-download", "allow-download-and-install", "allow-install", "deny-check",
                 "deny-download", "deny-download-and-install", "deny-install"}));
  EXPECT_EQ(identifiers(manifests.at("window-state")),
            (Ids{"allow-filename", "allow-restore-state", "allow-save-window-state", "deny-filename",
                 "deny-restore-state", "deny-save-window-state"}));

  const auto& dialog = manifests.at("dialog").permissions;
  // Three distinct dialog permissions all name the message command, so allowing ask or confirm
  // allows message itself.
  for (const char* id : {"allow-ask", "allow-confirm", "allow-message"}) {
    EXPECT_EQ(dialog.at(id).allow_commands, Ids{"message"}) << id;
  }
  for (const char* id : {"deny-ask", "deny-confirm", "deny-message"}) {
    EXPECT_EQ(dialog.at(id).deny_commands, Ids{"message"}) << id;
  }
  EXPECT_EQ(manifests.at("updater").permissions.at("allow-download-and-install").allow_commands,
            Ids{"download_and_install"});
  EXPECT_EQ(manifests.at("opener").permissions.at("deny-reveal-item-in-dir").deny_commands, Ids{"reveal_item_in_dir"});
}

TEST(Manifests, OpenerDefaultUrlsScope) {
  const auto manifests = context::build_manifests();
  const auto& r = manifests.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(r.allow_commands.empty());
  EXPECT_TRUE(r.deny_commands.empty());
  ASSERT_TRUE(r.scope_allow.has_value());
  // Converting to JSON compares the scope structurally against the four URL patterns, independent
  // of text formatting.
  EXPECT_EQ(nlohmann::json(*r.scope_allow),
            nlohmann::json::parse(
                R"([{"url": "mailto:*"}, {"url": "tel:*"}, {"url": "http://*"}, {"url": "https://*"}])"));
  EXPECT_FALSE(r.scope_deny.has_value());
  EXPECT_FALSE(r.description.has_value());
}

}  // namespace
