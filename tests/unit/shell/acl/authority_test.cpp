/*
 * Tests shell::AccessAuthority, which is built from a map of permission manifests. add_capability
 * resolves a capability's permission identifiers, including prefixed names and nested groups, into
 * allowed and denied grants per command. A failed add leaves no grants behind. check then allows
 * or denies a command for a caller context made of window, webview, local flag and origin, and a
 * denial overrides a grant. command_name builds the command key from a manifest name and a
 * command.
 */
#include "shell/acl/authority.h"

#include <gtest/gtest.h>

namespace {

using shell::AclErrorKind;
using shell::CallContext;
using shell::Capability;

// Builds a record that allows one command under the given identifier.
shell::PermissionRecord allow(std::string id, std::string command) {
  return {.identifier = std::move(id), .allow_commands = {std::move(command)}};
}
// Builds a record that denies one command under the given identifier.
shell::PermissionRecord deny(std::string id, std::string command) {
  return {.identifier = std::move(id), .deny_commands = {std::move(command)}};
}

// Keys each record by its identifier. Because emplace is used, a repeated identifier keeps the
// first record.
shell::PermissionManifest manifest_of(std::vector<shell::PermissionRecord> records,
                                      std::optional<shell::PermissionGroup> default_group = std::nullopt) {
  shell::PermissionManifest m;
  m.default_group = std::move(default_group);
  for (auto& r : records) m.permissions.emplace(r.identifier, std::move(r));
  return m;
}

// Six manifests. "__app-acl__" holds the program's own permissions, with both an allow and a deny
// for sign_in. The default group of "core" points into "core:path". "dialog" has two permissions
// for the same command. Groups "a" and "b" in "loop" name each other. The only permission in
// "dock" is limited to macOS.
shell::AccessAuthority make_authority() {
  shell::ManifestMap manifests;
  manifests.emplace("__app-acl__", manifest_of({allow("allow-sign-in", "sign_in"), deny("deny-sign-in", "sign_in"),
                                                allow("allow-retry", "retry"), allow("allow-push-state", "push_state")}));
  manifests.emplace("core", manifest_of({}, shell::PermissionGroup{"default", "", {"core:path:default"}}));
  manifests.emplace("core:path",
                    manifest_of({allow("allow-resolve", "resolve")}, shell::PermissionGroup{"default", "", {"allow-resolve"}}));
  manifests.emplace("dialog", manifest_of({allow("allow-ask", "message"), allow("allow-message", "message"),
                                           allow("allow-save", "save")},
                                          shell::PermissionGroup{"default", "", {"allow-message", "allow-save"}}));
  auto loop = manifest_of({allow("allow-spin", "spin")});
  loop.groups.emplace("a", shell::PermissionGroup{"a", "", {"b"}});
  loop.groups.emplace("b", shell::PermissionGroup{"b", "", {"a", "allow-spin"}});
  manifests.emplace("loop", std::move(loop));
  auto mac_only = allow("allow-dock", "dock");
  mac_only.target_platforms = std::vector<std::string>{"macOS"};
  manifests.emplace("dock", manifest_of({std::move(mac_only)}));
  return shell::AccessAuthority(std::move(manifests), {});
}

// Grants to pages matching one remote URL pattern, to local pages, and only in window "main".
Capability capability(std::vector<std::string> permissions) {
  return {.identifier = "test",
          .remote_urls = {"https://velarind.app/*"},
          .local = true,
          .windows = {"main"},
          .permissions = std::move(permissions)};
}

// Lists the command names in the map's iteration order, and the expected vectors are compared in
// that order.
std::vector<std::string> keys(const shell::GrantMap& grants) {
  std::vector<std::string> out;
  for (const auto& [command, list] : grants) out.push_back(command);
  return out;
}

TEST(AccessAuthority, FailedCapabilityChangesNothing) {
  struct Case {
    Capability capability;
    AclErrorKind kind;
    std::string subject;
  };
  auto bad_window = capability({"allow-retry"});
  bad_window.windows = {"main", "ma[in]"};
  auto bad_url = capability({"allow-retry"});
  bad_url.remote_urls = {"velarind.app/*"};
  // The error subject is the offending identifier or pattern verbatim. A bare "default" fails
  // because the program's manifest has no default group. "dialog:" names an empty permission. An
  // unknown prefix is unknown_manifest rather than unknown_permission.
  const Case cases[] = {
      {capability({"allow-retry", "allow-sign_in"}), AclErrorKind::unknown_permission, "allow-sign_in"},
      {capability({"allow-retry", "allow-nothing"}), AclErrorKind::unknown_permission, "allow-nothing"},
      // Unprefixed identifiers name the program's manifest only, never a plug-in's.
      {capability({"allow-retry", "allow-message"}), AclErrorKind::unknown_permission, "allow-message"},
      {capability({"allow-retry", "dialog:allow-nothing"}), AclErrorKind::unknown_permission, "dialog:allow-nothing"},
      {capability({"allow-retry", "dialog:"}), AclErrorKind::unknown_permission, "dialog:"},
      {capability({"allow-retry", "nowhere:allow-retry"}), AclErrorKind::unknown_manifest, "nowhere:allow-retry"},
      {capability({"allow-retry", "default"}), AclErrorKind::unknown_permission, "default"},
      {bad_window, AclErrorKind::malformed_glob, "ma[in]"},
      {bad_url, AclErrorKind::malformed_url_pattern, "velarind.app/*"},
  };
  for (const Case& c : cases) {
    // Each case uses a fresh authority, so nothing left from an earlier case can hide a partial
    // grant.
    auto authority = make_authority();
    const auto result = authority.add_capability(c.capability);
    ASSERT_FALSE(result.has_value()) << c.subject;
    EXPECT_EQ(result.error(), (shell::AclError{c.kind, c.subject}));
    // The valid "allow-retry" listed first is not granted either, so adding is all or nothing.
    EXPECT_TRUE(authority.allowed_grants().empty()) << c.subject;
    EXPECT_TRUE(authority.denied_grants().empty()) << c.subject;
  }
}

TEST(AccessAuthority, ResolvesPrefixesAndGroups) {
  struct Case {
    std::vector<std::string> permissions;
    std::vector<std::string> allowed;
  };
  // Plug-in commands are keyed "plugin:<manifest>|<command>", while "core:" manifests keep their
  // name with "|". Two dialog permissions that grant "message" give one key. The cycle between "a"
  // and "b" still resolves to "spin".
  const Case cases[] = {
      {{"allow-sign-in"}, {"sign_in"}},
      {{"__app-acl__:allow-retry"}, {"retry"}},
      {{"dialog:allow-ask"}, {"plugin:dialog|message"}},
      {{"dialog:default"}, {"plugin:dialog|message", "plugin:dialog|save"}},
      {{"core:default"}, {"core:path|resolve"}},
      {{"loop:a"}, {"plugin:loop|spin"}},
      {{"dock:allow-dock"}, {}},  // restricted to another platform
  };
  for (const Case& c : cases) {
    auto authority = make_authority();
    ASSERT_TRUE(authority.add_capability(capability(c.permissions)).has_value()) << c.permissions.front();
    EXPECT_EQ(keys(authority.allowed_grants()), c.allowed) << c.permissions.front();
  }
}

TEST(AccessAuthority, OneGrantPerContextInOrder) {
  auto authority = make_authority();
  // The identifier is repeated and there are two URL patterns. The result is one grant per
  // context: the remote patterns in listed order, then the local one.
  auto cap = capability({"allow-retry", "allow-retry"});
  cap.remote_urls = {"https://a.test/*", "https://b.test/*"};
  cap.webviews = {"view-*"};
  ASSERT_TRUE(authority.add_capability(cap).has_value());
  const auto grants = authority.allowed_grants();
  ASSERT_EQ(keys(grants), std::vector<std::string>{"retry"});
  const auto& list = grants.at("retry");
  ASSERT_EQ(list.size(), 3u);  // the repeated identifier grants once
  EXPECT_EQ(std::get<shell::RemoteContext>(list[0].context).url.text(), "https://a.test/*");
  EXPECT_EQ(std::get<shell::RemoteContext>(list[1].context).url.text(), "https://b.test/*");
  EXPECT_TRUE(std::holds_alternative<shell::LocalContext>(list[2].context));
  for (const auto& g : list) {
    ASSERT_EQ(g.windows.size(), 1u);
    EXPECT_EQ(g.windows[0].text(), "main");
    ASSERT_EQ(g.webviews.size(), 1u);
    EXPECT_EQ(g.webviews[0].text(), "view-*");
    EXPECT_FALSE(g.scope_id.has_value());
  }
}

TEST(AccessAuthority, CapabilityForAnotherPlatformGrantsNothing) {
  auto authority = make_authority();
  auto cap = capability({"allow-retry"});
  // Neither listed platform is the one the test runs on, so nothing is granted.
  cap.platforms = std::vector<std::string>{"windows", "macOS"};
  ASSERT_TRUE(authority.add_capability(cap).has_value());
  EXPECT_TRUE(authority.allowed_grants().empty());
  // Resolution is still checked there.
  cap.permissions = {"allow-nothing"};
  EXPECT_FALSE(authority.add_capability(cap).has_value());
}

TEST(AccessAuthority, CheckMatrix) {
  auto authority = make_authority();
  ASSERT_TRUE(authority.add_capability(capability({"allow-push-state", "dialog:allow-message"})).has_value());
  // Has no window or URL patterns: it matches by webview label only, and only for local pages.
  Capability by_view{.identifier = "view", .local = true, .webviews = {"side-*"}, .permissions = {"allow-retry"}};
  ASSERT_TRUE(authority.add_capability(by_view).has_value());

  // Positional fields are window label, webview label, local flag and origin.
  const CallContext start{"main", "main", false, "https://velarind.app"};
  const CallContext local{"main", "main", true, "velarind://localhost"};
  struct Case {
    std::string_view command;
    CallContext caller;
    bool allowed;
  };
  // A remote origin must match the pattern exactly, so another port, a longer host or "null"
  // fails. A window other than "main" fails even with webview "main". "retry" is allowed only
  // through the "side-*" webview and only for local callers. "sign_in" was never granted here.
  const Case cases[] = {
      {"push_state", start, true},
      {"push_state", local, true},
      {"push_state", {"main", "main", false, "https://other.test"}, false},
      {"push_state", {"main", "main", false, "https://velarind.app:8443"}, false},
      {"push_state", {"main", "main", false, "https://velarind.app.evil.test"}, false},
      {"push_state", {"main", "main", false, "null"}, false},
      {"push_state", {"main2", "main2", false, "https://velarind.app"}, false},
      {"push_state", {"settings", "main", true, ""}, false},
      {"plugin:dialog|message", start, true},
      {"plugin:dialog|message", {"other", "other", false, "https://velarind.app"}, false},
      // A plug-in grant does not reach a program command of the same name, nor the reverse.
      {"message", start, false},
      {"plugin:dialog|push_state", start, false},
      {"retry", {"any", "side-1", true, ""}, true},
      {"retry", {"any", "main", true, ""}, false},
      {"retry", {"any", "side-1", false, "https://velarind.app"}, false},
      {"sign_in", start, false},
      {"no_such_command", start, false},
      {"", start, false},
  };
  for (const Case& c : cases) {
    const auto result = authority.check(c.command, c.caller);
    EXPECT_EQ(result.has_value(), c.allowed) << c.command << " from " << c.caller.origin << " in " << c.caller.window_label;
    if (!result) {
      // Every denial, including an unknown or empty command, gives the same message built from the
      // command name.
      EXPECT_EQ(result.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(AccessAuthority, DenialWinsOverGrant) {
  auto authority = make_authority();
  ASSERT_TRUE(authority.add_capability(capability({"allow-sign-in"})).has_value());
  const CallContext start{"main", "main", false, "https://velarind.app"};
  ASSERT_TRUE(authority.check("sign_in", start).has_value());

  // The denial covers remote pages only, so local pages keep their grant.
  auto remote_deny = capability({"deny-sign-in"});
  remote_deny.local = false;
  ASSERT_TRUE(authority.add_capability(remote_deny).has_value());
  EXPECT_EQ(authority.check("sign_in", start).error(), "Command sign_in not allowed by ACL");
  EXPECT_TRUE(authority.check("sign_in", {"main", "main", true, ""}).has_value());
}

TEST(AccessAuthority, MovedAuthorityKeepsItsGrants) {
  auto authority = make_authority();
  ASSERT_TRUE(authority.add_capability(capability({"allow-retry"})).has_value());
  // All six manifests and the existing grants move with the authority.
  shell::AccessAuthority moved(std::move(authority));
  EXPECT_TRUE(moved.check("retry", {"main", "main", true, ""}).has_value());
  EXPECT_EQ(moved.manifests().size(), 6u);
}

TEST(CommandName, NamesByManifest) {
  // The program's manifest leaves names bare, "core:" manifests join with '|', and any other
  // manifest gets a "plugin:" prefix.
  EXPECT_EQ(shell::command_name("__app-acl__", "retry"), "retry");
  EXPECT_EQ(shell::command_name("core:window", "inner_size"), "core:window|inner_size");
  EXPECT_EQ(shell::command_name("dialog", "message"), "plugin:dialog|message");
  EXPECT_EQ(shell::command_name("window-state", "filename"), "plugin:window-state|filename");
}

}  // namespace
