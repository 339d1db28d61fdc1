/*
 * Tests route_call. It checks a command against the access authority for the calling window and
 * origin, then either answers a core command itself or passes the call to the app's
 * command_handler, and in every case it answers the responder once. The fixture installs an
 * authority and a handler that records each command it receives, so the tests can tell refused
 * calls from calls that reached the handler.
 */
#include "shell/ipc/router.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "shell/acl/glob.h"
#include "shell/app/app_core.h"
#include "tests/support/test_app.h"

namespace {

using test_support::Answers;

// An authority with the program's manifest for two commands, both granted to local pages of
// window "main", and "core:app" granted likewise.
shell::AccessAuthority make_authority() {
  shell::ManifestMap manifests;
  shell::PermissionManifest app;
  for (const char* command : {"known", "unknown_to_handler", "throws", "exhausts"}) {
    shell::PermissionRecord record;
    record.identifier = std::string("allow-") + command;
    record.allow_commands = {command};
    app.permissions.emplace(record.identifier, record);
  }
  // The app's own commands sit under kAppManifestKey and are granted by bare identifiers such as
  // "allow-known". Other manifests are granted as their key followed by the identifier, such as
  // "core:app:allow-name".
  manifests.emplace(std::string(shell::kAppManifestKey), app);
  shell::PermissionManifest core_app;
  for (const char* command : {"name", "version"}) {
    shell::PermissionRecord record;
    record.identifier = std::string("allow-") + command;
    record.allow_commands = {command};
    core_app.permissions.emplace(record.identifier, record);
  }
  manifests.emplace("core:app", core_app);
  // "dialog" has a manifest but no permissions in it, so nothing can grant its commands.
  manifests.emplace("dialog", shell::PermissionManifest{});
  shell::ResolvedAccess resolved;
  resolved.own_permissions = true;
  shell::AccessAuthority authority(std::move(manifests), std::move(resolved));
  shell::Capability capability;
  capability.identifier = "test";
  // These grants apply only to local callers in window "main". route() passes a localhost origin
  // for local calls and an https one otherwise.
  capability.local = true;
  capability.windows = {"main"};
  capability.permissions = {"allow-known",          "allow-unknown_to_handler", "allow-throws",
                            "allow-exhausts",       "core:app:allow-name",      "core:app:allow-version"};
  EXPECT_TRUE(authority.add_capability(capability).has_value());
  return authority;
}

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.core()->access = make_authority();
    app_.core()->package.name = "velarind";
    // Returning false tells route_call that the handler does not know the command, which gives the
    // "not found" rejection. A thrown runtime_error gives the "failed" rejection with its message,
    // while bad_alloc ends the process, as the death test below shows.
    app_.core()->command_handler = [this](shell::CommandCall& call) {
      seen_.push_back(call.command);
      if (call.command == "known") {
        EXPECT_EQ(call.window_label, "main");
        EXPECT_EQ(call.args, nlohmann::json({{"x", 1}}));
        (void)call.responder.resolve("done");
        return true;
      }
      if (call.command == "throws") throw std::runtime_error("boom");
      if (call.command == "exhausts") throw std::bad_alloc();
      return false;
    };
  }

  // Runs one call from `window`, with the window label in both CallContext name fields and {"x":
  // 1} as arguments, and returns its only answer. A call answered other than once fails the
  // EXPECT, and no answer at all becomes the error "no answer".
  shell::CommandAnswer route(const std::string& command, bool local = true, std::string window = "main") {
    Answers answers;
    shell::CallContext caller{window, window, local, local ? "velarind://localhost" : "https://velarind.app"};
    shell::detail::route_call(app_, command, {{"x", 1}}, caller, answers.responder());
    auto all = answers.all();
    EXPECT_EQ(all.size(), 1u) << command;
    return all.empty() ? shell::CommandAnswer(std::unexpected(std::string("no answer"))) : all[0];
  }

  shell::AppHandle app_ = test_support::make_test_app();
  std::vector<std::string> seen_;
};

TEST_F(Routing, EveryCallIsAnsweredOnce) {
  // Refused calls get the same ACL text whatever the cause: a caller that is not local, another
  // window, or a command with no grant.
  EXPECT_EQ(route("known").value(), "done");
  EXPECT_EQ(route("known", /*local=*/false).error(), "Command known not allowed by ACL");
  EXPECT_EQ(route("known", true, "other").error(), "Command known not allowed by ACL");
  EXPECT_EQ(route("nothing").error(), "Command nothing not allowed by ACL");
  EXPECT_EQ(route("unknown_to_handler").error(), "command unknown_to_handler not found");
  EXPECT_EQ(route("throws").error(), "command throws failed: boom");
  // Refused calls never reach the handler.
  EXPECT_EQ(seen_, (std::vector<std::string>{"known", "unknown_to_handler", "throws"}));
}

TEST_F(Routing, ShellCoreAndPluginCommandsPassTheSameCheck) {
  // The core command answers from the app's package fields, and the fixture sets only the name.
  EXPECT_EQ(route("core:app|name").value(), "velarind");
  EXPECT_EQ(route("core:app|version").value(), "0.0.0");
  EXPECT_EQ(route("core:app|name", /*local=*/false).error(), "Command core:app|name not allowed by ACL");
  // plugin:dialog has a manifest but no grant in the capability, so the call is refused before any
  // handler sees it.
  EXPECT_EQ(route("plugin:dialog|message").error(), "Command plugin:dialog|message not allowed by ACL");
  EXPECT_TRUE(seen_.empty());
}

// Running out of memory in a command is not the command's failure: no rejection, the process
// ends at once.
using RoutingDeathTest = Routing;

TEST_F(RoutingDeathTest, OutOfMemoryInACommandEndsTheProcess) {
  // The threadsafe style re-runs the test binary in the child process instead of only forking,
  // which suits a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(route("exhausts"), "bad_alloc");
}

}  // namespace
