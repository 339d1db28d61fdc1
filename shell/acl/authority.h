// The access authority: every command call from a page is checked here before it runs.
//
// Command names as pages call them (the `command` of window.__shell__.invoke):
//   - the program's own commands, from manifest "__app-acl__": the bare name, e.g. "retry";
//   - shell core commands, from a manifest "core:<module>": "core:<module>|<command>",
//     e.g. "core:window|inner_size";
//   - plug-in commands, from manifest "<plugin>": "plugin:<plugin>|<command>",
//     e.g. "plugin:dialog|message".
// command_name() builds these; grants are keyed by them. All three kinds go through the same
// check, and a grant of one command never covers another.
//
// Threads: meant for the main thread (the bridge checks there, the setup step adds its
// capability there). Every member function takes an internal mutex all the same, so a call
// from another thread is safe, not merely tolerated. manifests() is the exception that needs
// no lock: the manifest map is fixed at construction (moving the authority aside, which
// happens only at hand-over, before any call).
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/acl/capability.h"
#include "shell/acl/error.h"
#include "shell/acl/grant.h"
#include "shell/acl/manifest.h"

namespace shell {

inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// The name pages call for `command` of the manifest under `manifest_key` (see above).
[[nodiscard]] std::string command_name(std::string_view manifest_key, std::string_view command);

// Who is calling: all of it comes from the shell's own view of the caller, never from what the
// page sends.
struct CallContext {
  std::string window_label;
  std::string webview_label;
  // The calling frame is served from the asset table under the shell's local origin.
  bool is_local = false;
  // The calling frame's origin as the web engine reports it, e.g. "https://velarind.app" or
  // "https://host:8443"; "null" for an opaque origin.
  std::string origin;
};

class AccessAuthority {
 public:
  AccessAuthority() = default;
  AccessAuthority(ManifestMap manifests, ResolvedAccess resolved);

  // Moving is for handing the authority over before anyone uses it; it locks the source.
  AccessAuthority(AccessAuthority&& other) noexcept;
  AccessAuthority& operator=(AccessAuthority&& other) noexcept;
  AccessAuthority(const AccessAuthority&) = delete;
  AccessAuthority& operator=(const AccessAuthority&) = delete;

  // Resolves the capability's permissions against the manifests and adds one grant per
  // context (each remote URL pattern, then local if included) for its windows and web views
  // to every command that a resolved permission allows (or denies). All or nothing: a
  // malformed pattern, an unknown manifest key or an identifier that its manifest does not
  // define fails the whole capability and changes nothing.
  [[nodiscard]] std::expected<void, AclError> add_capability(const Capability& capability);

  // Accepts the call when a grant of `command` covers it: one of its window globs matches the
  // calling window's label or one of its web-view globs the web view's label, and its context
  // fits the frame (local: served from the asset table; remote: not local, and origin + "/"
  // fits the pattern). A covering denial wins over any grant. Otherwise the error is exactly
  // "Command <command> not allowed by ACL". Unknown names are refused the same way, so the
  // command handler only ever sees granted calls.
  [[nodiscard]] std::expected<void, std::string> check(std::string_view command,
                                                       const CallContext& caller) const;

  const ManifestMap& manifests() const noexcept { return manifests_; }
  bool own_permissions() const;
  // Copies, taken under the lock.
  GrantMap allowed_grants() const;
  GrantMap denied_grants() const;
  std::map<ScopeKey, ResolvedScope> command_scopes() const;
  std::map<std::string, ResolvedScope, std::less<>> global_scopes() const;

 private:
  ManifestMap manifests_;
  mutable std::mutex mutex_;
  ResolvedAccess resolved_;  // guarded by mutex_
};

}  // namespace shell
