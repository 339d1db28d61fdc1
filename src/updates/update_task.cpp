/*
 * Runs one update pass: gets the updater from the plug-in state, checks for a release, then
 * downloads, verifies and installs it and shows the restart prompt. Each step stops at its first
 * error, which check_for_update writes as a single line on standard error.
 */
#include "src/updates/update_task.h"

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>

#include "shell/plugins/updater/plugin.h"
#include "src/updates/restart_prompt.h"

namespace updates {

namespace {

// The whole report is one line, whatever the failure's text holds.
void report_failure(const updater::Error& error) {
  std::string line = "update check failed: " + updater::to_string(error);
  // Line breaks in the error's text become spaces, so "timeout\nretry" prints as "update check
  // failed: timeout retry".
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::expected<void, updater::Error> update(const shell::AppHandle& app) {
  const auto* state = app.try_state<updater::PluginState>();
  if (state == nullptr) {
    // Registered at start-up with the plug-in; its absence is a broken build.
    std::fputs("the updater plug-in is not registered\n", stderr);
    std::abort();
  }
  auto updater = state->build();
  if (!updater) return std::unexpected(std::move(updater.error()));

  auto found = updater->check();
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return {};  // no newer release
  const updater::Update& release = **found;

  auto bytes = updater->download(release);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // install receives only the package that verify returned, never the raw downloaded bytes.
  auto package = updater->verify(release, std::move(*bytes));
  if (!package) return std::unexpected(std::move(package.error()));
  if (auto installed = updater->install(*package); !installed) return std::unexpected(std::move(installed.error()));

  // This line is reached only when every step succeeded. The prompt returns at once, so the task
  // ends before the user answers.
  show_restart_prompt(app, release.version);
  return {};
}

}  // namespace

void check_for_update(shell::AppHandle app) {
  if (auto done = update(app); !done) report_failure(done.error());
}

}  // namespace updates
