/*
 * Builds the permission manifests the program hands the shell. Each is a map from permission
 * identifier to record, plus an optional "default" group naming the permissions granted by
 * default. Most records come in "allow-"/"deny-" pairs made by add_pair. manifest sorts the
 * records and fills the map, and build_manifests files the 15 manifests under their module keys.
 * Identifiers use hyphens while the commands they govern keep their underscores.
 */
#include "src/context/manifests.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace context {
namespace {

std::string with_hyphens(std::string_view command) {
  std::string text(command);
  // Every '_' becomes '-', e.g. "sign_in_cancel" gives "sign-in-cancel"; other characters are kept
  // as they are.
  std::ranges::replace(text, '_', '-');
  return text;
}

// The pair every manifest has per command: "allow-<name>" allowing it and "deny-<name>"
// denying it, where <name> is the command written with "-" for "_". `name` differs from the
// command only for the dialog's aliases ("ask" and "confirm" both stand for "message").
void add_pair(std::vector<shell::PermissionRecord>& into, std::string_view name, std::string_view command) {
  into.push_back({.identifier = "allow-" + with_hyphens(name), .allow_commands = {std::string(command)}});
  into.push_back({.identifier = "deny-" + with_hyphens(name), .deny_commands = {std::string(command)}});
}

std::vector<shell::PermissionRecord> pairs_for(std::initializer_list<std::string_view> commands) {
  std::vector<shell::PermissionRecord> records;
  // Name and command are the same here, so "open_url" gives "allow-open-url" and "deny-open-url",
  // both for command "open_url".
  for (std::string_view command : commands) add_pair(records, command, command);
  return records;
}

shell::PermissionGroup default_group(std::vector<std::string> members) {
  return {.identifier = "default", .description = "", .permissions = std::move(members)};
}

// The default group is made first, then the permissions go in one at a time in the byte order
// of their identifiers.
shell::PermissionManifest manifest(std::optional<shell::PermissionGroup> group,
                                   std::vector<shell::PermissionRecord> records) {
  shell::PermissionManifest m;
  m.default_group = std::move(group);
  // The records are sorted by identifier, so "allow-…" records go in before "deny-…" ones. If two
  // records share an identifier, insert_or_assign leaves only one of them in the map.
  std::ranges::sort(records, {}, &shell::PermissionRecord::identifier);
  for (auto& record : records) {
    // The key is copied out first so that the map's key does not depend on the record's identifier
    // while the record is being moved into the map.
    std::string key = record.identifier;
    m.permissions.insert_or_assign(std::move(key), std::move(record));
  }
  return m;
}

// A shell core module that offers pages no command.
shell::PermissionManifest empty_core_manifest() { return manifest(default_group({}), {}); }

shell::PermissionManifest dialog_manifest() {
  std::vector<shell::PermissionRecord> records;
  // "ask", "confirm" and "message" each add a pair for the command "message", giving six records
  // that all govern it. The default group allows it through "allow-message".
  add_pair(records, "ask", "message");
  add_pair(records, "confirm", "message");
  add_pair(records, "message", "message");
  add_pair(records, "open", "open");
  add_pair(records, "save", "save");
  return manifest(default_group({"allow-message", "allow-save", "allow-open"}), std::move(records));
}

shell::PermissionManifest opener_manifest() {
  auto records = pairs_for({"open_path", "open_url", "reveal_item_in_dir"});
  // This record sets only an identifier and URL scopes: mailto, tel, http and https. Because it is
  // in the default group, those scopes come with the default permissions.
  records.push_back({.identifier = "allow-default-urls",
                     .scope_allow = std::vector<nlohmann::json>{
                         nlohmann::json::object({{"url", "mailto:*"}}), nlohmann::json::object({{"url", "tel:*"}}),
                         nlohmann::json::object({{"url", "http://*"}}), nlohmann::json::object({{"url", "https://*"}})}});
  return manifest(default_group({"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}),
                  std::move(records));
}

}  // namespace

shell::PermissionManifest app_manifest() {
  // There is no default group, so the program's own commands are allowed only where a grant or
  // capability names them, as compiled_grant and velarind_capability do.
  return manifest(std::nullopt, pairs_for({"boards_on_screen", "open_external", "open_settings", "push_allow",
                                           "push_state", "retry", "sign_in", "sign_in_cancel"}));
}

shell::ManifestMap build_manifests() {
  shell::ManifestMap manifests;
  const auto put = [&](std::string key, shell::PermissionManifest m) {
    manifests.insert_or_assign(std::move(key), std::move(m));
  };
  put("__app-acl__", app_manifest());
  // "core" has no records of its own. Its default group only names the default groups of the
  // "core:*" manifests listed below.
  put("core", manifest(default_group({"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}),
                       {}));
  put("core:app", manifest(default_group({"allow-version", "allow-name"}), pairs_for({"name", "version"})));
  put("core:event", empty_core_manifest());
  put("core:image", empty_core_manifest());
  put("core:menu", empty_core_manifest());
  put("core:path", empty_core_manifest());
  put("core:resources", empty_core_manifest());
  put("core:tray", empty_core_manifest());
  put("core:webview", empty_core_manifest());
  put("core:window",
      manifest(default_group({"allow-inner-size", "allow-title"}), pairs_for({"inner_size", "title"})));
  put("dialog", dialog_manifest());
  put("opener", opener_manifest());
  put("updater", manifest(default_group({"allow-check", "allow-download", "allow-install",
                                         "allow-download-and-install"}),
                          pairs_for({"check", "download", "download_and_install", "install"})));
  put("window-state",
      manifest(default_group({"allow-filename", "allow-restore-state", "allow-save-window-state"}),
               pairs_for({"filename", "restore_state", "save_window_state"})));
  return manifests;
}

}  // namespace context
