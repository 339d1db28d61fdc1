/*
 * Tests the access authority built from the shipped manifests. Before any capability is added, it
 * holds one grant: local pages of window main may call retry. Adding the capability from
 * velarind_capability grants seven more commands, reachable from the start origin and from local
 * pages. The matrix test crosses every command with a set of callers and derives each expected
 * outcome from two caller flags, so a change to origin matching, window labels or command spelling
 * shows up as a mismatch. Every refusal carries the same fixed error text naming the command.
 */
#include "src/context/access.h"

#include <gtest/gtest.h>

#include "src/context/manifests.h"

namespace {

using shell::CallContext;

// These are the commands the added capability opens. Each maps to a permission identifier with
// underscores turned into hyphens, e.g. sign_in_cancel to allow-sign-in-cancel.
const std::vector<std::string> kSeven = {"sign_in",    "sign_in_cancel", "open_external",   "push_state",
                                         "push_allow", "open_settings",  "boards_on_screen"};

TEST(CompiledGrant, RetryForLocalPagesOfMainOnly) {
  const auto authority = context::build_access_authority();
  const auto allowed = authority.allowed_grants();
  ASSERT_EQ(allowed.size(), 1u);
  // at throws if retry has no entry, which fails the test instead of reading a missing key.
  const auto& grants = allowed.at("retry");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<shell::LocalContext>(grants[0].context));
  ASSERT_EQ(grants[0].windows.size(), 1u);
  EXPECT_EQ(grants[0].windows[0].text(), "main");
  EXPECT_TRUE(grants[0].webviews.empty());
  EXPECT_FALSE(grants[0].scope_id.has_value());
  EXPECT_TRUE(authority.denied_grants().empty());
  EXPECT_TRUE(authority.command_scopes().empty());
  EXPECT_TRUE(authority.global_scopes().empty());
  EXPECT_TRUE(authority.own_permissions());
  EXPECT_EQ(authority.manifests(), context::build_manifests());
}

TEST(VelarindCapability, Fields) {
  EXPECT_EQ(context::origin_pattern("https://velarind.app"), "https://velarind.app/*");
  EXPECT_EQ(context::origin_pattern("https://host:8443"), "https://host:8443/*");
  const auto cap = context::velarind_capability("https://velarind.app/*");
  EXPECT_EQ(cap.identifier, "velarind");
  EXPECT_EQ(cap.description, "");
  EXPECT_EQ(cap.remote_urls, std::vector<std::string>{"https://velarind.app/*"});
  EXPECT_TRUE(cap.local);
  EXPECT_EQ(cap.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(cap.webviews.empty());
  EXPECT_FALSE(cap.platforms.has_value());
  EXPECT_EQ(cap.permissions,
            (std::vector<std::string>{"allow-sign-in", "allow-sign-in-cancel", "allow-open-external",
                                      "allow-push-state", "allow-push-allow", "allow-open-settings",
                                      "allow-boards-on-screen"}));
}

TEST(VelarindCapability, MisspelledIdentifierFailsWholeCapability) {
  // Each misspelling gets a fresh authority, so one failure cannot affect the next. The whole
  // capability is refused, and the grant count stays at one, so no part of it was recorded.
  for (const std::string bad : {"allow-sign_in", "allow-boards_on_screen", "allow-message", "allow-signin"}) {
    auto authority = context::build_access_authority();
    auto cap = context::velarind_capability("https://velarind.app/*");
    cap.permissions.push_back(bad);
    const auto result = authority.add_capability(cap);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_EQ(result.error(), (shell::AclError{shell::AclErrorKind::unknown_permission, bad}));
    EXPECT_EQ(authority.allowed_grants().size(), 1u) << bad;  // still just `retry`
  }
}

// Every group of the shipped manifests names entries that exist, transitively.
TEST(Manifests, DefaultGroupsResolve) {
  // Naming "key:default" makes add_capability resolve the group through every member it lists. A
  // failure reports the key with the error text.
  for (const auto& [key, m] : context::build_manifests()) {
    if (!m.default_group) continue;
    auto authority = context::build_access_authority();
    shell::Capability cap{.identifier = "groups", .local = true, .windows = {"main"},
                          .permissions = {key + ":default"}};
    const auto result = authority.add_capability(cap);
    EXPECT_TRUE(result.has_value()) << key << ": " << (result ? "" : shell::to_string(result.error()));
  }
}

TEST(AccessMatrix, AfterTheSetupCapability) {
  auto authority = context::build_access_authority();
  ASSERT_TRUE(authority.add_capability(context::velarind_capability("https://velarind.app/*")).has_value());
  // Eight grants: the built-in retry plus one for each command in kSeven.
  EXPECT_EQ(authority.allowed_grants().size(), 8u);
  EXPECT_TRUE(authority.denied_grants().empty());

  // none is never allowed. local_only is allowed only for the local page in main. start_and_local
  // is allowed for the start origin or the local page, both in main.
  enum Access { none, local_only, start_and_local };
  struct Command {
    std::string name;
    Access access;
  };
  std::vector<Command> commands = {{"retry", local_only}};
  for (const auto& name : kSeven) commands.push_back({name, start_and_local});
  // Core and plugin commands must be refused because only app permissions were granted. The last
  // three differ from real names only by case, separator or a trailing space.
  for (const char* name : {"core:window|inner_size", "core:window|title", "core:app|version", "core:app|name",
                           "plugin:dialog|message", "plugin:dialog|ask", "plugin:opener|open_url",
                           "plugin:updater|check", "plugin:window-state|save_window_state", "no_such_command",
                           "Retry", "sign-in", "retry "}) {
    commands.push_back({name, none});
  }

  struct Caller {
    CallContext context;
    bool is_start, is_local;
  };
  // Only the exact start origin without a port, or the local page, counts, and only in window
  // main. A port, an extra host suffix, the http scheme, the opaque "null" origin or another
  // window are all refused.
  const Caller callers[] = {
      {{"main", "main", false, "https://velarind.app"}, true, false},
      {{"main", "main", true, "velarind://localhost"}, false, true},
      {{"main", "main", false, "https://other.test"}, false, false},
      {{"main", "main", false, "https://velarind.app:8443"}, false, false},
      {{"main", "main", false, "https://velarind.app.evil.test"}, false, false},
      {{"main", "main", false, "http://velarind.app"}, false, false},
      {{"main", "main", false, "null"}, false, false},
      // Right origin or local page, wrong window.
      {{"settings", "settings", false, "https://velarind.app"}, false, false},
      {{"main-2", "main-2", true, "velarind://localhost"}, false, false},
  };
  for (const Command& command : commands) {
    for (const Caller& caller : callers) {
      // Example: retry is local_only, so a caller from the start origin (is_local false) must be
      // refused, while sign_in from that caller is allowed.
      const bool expected = (command.access == local_only && caller.is_local) ||
                            (command.access == start_and_local && (caller.is_local || caller.is_start));
      const auto result = authority.check(command.name, caller.context);
      EXPECT_EQ(result.has_value(), expected)
          << command.name << " from " << caller.context.origin << " in " << caller.context.window_label;
      if (!result) {
        EXPECT_EQ(result.error(), "Command " + command.name + " not allowed by ACL");
      }
    }
  }
}

// With a port in the start origin, matching is exact: no port and a longer port are both refused.
// retry stays limited to local pages.
TEST(AccessMatrix, PortInTheStartOrigin) {
  auto authority = context::build_access_authority();
  ASSERT_TRUE(
      authority.add_capability(context::velarind_capability(context::origin_pattern("https://127.0.0.1:8443")))
          .has_value());
  EXPECT_TRUE(authority.check("sign_in", {"main", "main", false, "https://127.0.0.1:8443"}).has_value());
  EXPECT_FALSE(authority.check("sign_in", {"main", "main", false, "https://127.0.0.1"}).has_value());
  EXPECT_FALSE(authority.check("sign_in", {"main", "main", false, "https://127.0.0.1:84430"}).has_value());
  EXPECT_FALSE(authority.check("retry", {"main", "main", false, "https://127.0.0.1:8443"}).has_value());
}

}  // namespace
