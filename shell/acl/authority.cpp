/*
 * Turns capabilities into per-command grants and checks calls against them. add_capability expands
 * permission identifiers through the manifests with Resolver, recursing into groups, and compiles
 * the capability's globs and URL patterns. Only once everything has succeeded does it append the
 * new grants to resolved_ under the mutex. check looks up the denied and allowed grant maps by the
 * name command_name builds. The accessors hand out copies taken under the same lock.
 */
#include "shell/acl/authority.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <utility>

namespace shell {
namespace {

// The platform name that capabilities and permissions restrict themselves to.
constexpr std::string_view kThisPlatform = "linux";

// An absent list matches every platform, but a present empty list matches none.
bool applies_here(const std::optional<std::vector<std::string>>& platforms) {
  return !platforms || std::ranges::find(*platforms, kThisPlatform) != platforms->end();
}

// record points into the manifest map that the Resolver reads, and it is used before
// add_capability returns.
struct ResolvedPermission {
  std::string manifest_key;
  const PermissionRecord* record;
};

// Expands permission and group identifiers into the permission records they stand for. Each
// (manifest, identifier) pair is expanded once, which also stops groups that name each other.
class Resolver {
 public:
  explicit Resolver(const ManifestMap& manifests) : manifests_(manifests) {}

  // The split is at the last colon, so "core:app:default" gives key "core:app" and name "default".
  // Without a colon, the name is looked up in current_key's manifest. An unknown manifest fails
  // before the pair is marked as seen.
  std::expected<void, AclError> resolve(std::string_view reference, std::string_view current_key) {
    std::string_view key = current_key;
    std::string_view name = reference;
    if (const auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      key = reference.substr(0, colon);
      name = reference.substr(colon + 1);
    }
    const auto manifest = manifests_.find(key);
    if (manifest == manifests_.end()) {
      return std::unexpected(AclError{AclErrorKind::unknown_manifest, std::string(reference)});
    }
    // The pair is marked before a group is expanded, so a repeat returns success and adds nothing.
    // This is what ends cycles such as a group that names itself.
    if (!seen_.emplace(key, name).second) return {};

    const PermissionManifest& m = manifest->second;
    // Permissions are looked up first, so a permission shadows a group or default group of the
    // same name.
    if (const auto permission = m.permissions.find(name); permission != m.permissions.end()) {
      found_.push_back({manifest->first, &permission->second});
      return {};
    }
    const PermissionGroup* group = nullptr;
    if (const auto g = m.groups.find(name); g != m.groups.end()) {
      group = &g->second;
    } else if (m.default_group && m.default_group->identifier == name) {
      group = &*m.default_group;
    }
    if (group == nullptr) {
      return std::unexpected(AclError{AclErrorKind::unknown_permission, std::string(reference)});
    }
    // Members are resolved relative to the group's own manifest, and the first failing member
    // stops the whole expansion.
    for (const std::string& member : group->permissions) {
      if (auto r = resolve(member, manifest->first); !r) return r;
    }
    return {};
  }

  std::vector<ResolvedPermission> take() && { return std::move(found_); }

 private:
  const ManifestMap& manifests_;
  std::set<std::pair<std::string, std::string>, std::less<>> seen_;
  std::vector<ResolvedPermission> found_;
};

// The first pattern that fails to compile returns its error, and the patterns compiled so far are
// dropped.
template <typename Pattern>
std::expected<std::vector<Pattern>, AclError> compile_all(const std::vector<std::string>& texts) {
  std::vector<Pattern> patterns;
  patterns.reserve(texts.size());
  for (const std::string& text : texts) {
    auto pattern = Pattern::compile(text);
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    patterns.push_back(std::move(*pattern));
  }
  return patterns;
}

// A grant with no window and no web-view globs never covers anything. A local grant covers only
// local callers, and a remote grant only non-local ones.
bool covers(const CommandGrant& grant, const CallContext& caller) {
  const bool place =
      std::ranges::any_of(grant.windows, [&](const GlobPattern& g) { return g.matches(caller.window_label); }) ||
      std::ranges::any_of(grant.webviews, [&](const GlobPattern& g) { return g.matches(caller.webview_label); });
  if (!place) return false;
  if (std::holds_alternative<LocalContext>(grant.context)) return caller.is_local;
  return !caller.is_local && std::get<RemoteContext>(grant.context).url.matches_origin(caller.origin);
}

bool any_covers(const GrantMap& grants, std::string_view command,
                const CallContext& caller) {
  const auto entry = grants.find(command);
  return entry != grants.end() &&
         std::ranges::any_of(entry->second, [&](const CommandGrant& g) { return covers(g, caller); });
}

}  // namespace

// ("core", "exit") gives "core|exit", and ("dialog", "message") gives "plugin:dialog|message".
std::string command_name(std::string_view manifest_key, std::string_view command) {
  std::string name;
  if (manifest_key == kAppManifestKey) {
    name = command;
  } else if (manifest_key == "core" || manifest_key.starts_with("core:")) {
    name.append(manifest_key).append("|").append(command);
  } else {
    name.append("plugin:").append(manifest_key).append("|").append(command);
  }
  return name;
}

AccessAuthority::AccessAuthority(ManifestMap manifests, ResolvedAccess resolved)
    : manifests_(std::move(manifests)), resolved_(std::move(resolved)) {}

// Only the source is locked, because the object being built has no other users yet.
AccessAuthority::AccessAuthority(AccessAuthority&& other) noexcept {
  const std::lock_guard lock(other.mutex_);
  manifests_ = std::move(other.manifests_);
  resolved_ = std::move(other.resolved_);
}

AccessAuthority& AccessAuthority::operator=(AccessAuthority&& other) noexcept {
  if (this != &other) {
    // scoped_lock takes both mutexes without deadlock, whatever order two threads pass them in.
    const std::scoped_lock lock(mutex_, other.mutex_);
    manifests_ = std::move(other.manifests_);
    resolved_ = std::move(other.resolved_);
  }
  return *this;
}

// Resolution comes before the platform test. A capability meant for another platform still fails
// on an unknown identifier; otherwise it just grants nothing.
std::expected<void, AclError> AccessAuthority::add_capability(const Capability& capability) {
  auto windows = compile_all<GlobPattern>(capability.windows);
  if (!windows) return std::unexpected(std::move(windows.error()));
  auto webviews = compile_all<GlobPattern>(capability.webviews);
  if (!webviews) return std::unexpected(std::move(webviews.error()));
  auto remote = compile_all<UrlPattern>(capability.remote_urls);
  if (!remote) return std::unexpected(std::move(remote.error()));

  Resolver resolver(manifests_);
  for (const std::string& identifier : capability.permissions) {
    if (auto r = resolver.resolve(identifier, kAppManifestKey); !r) return r;
  }
  const std::vector<ResolvedPermission> permissions = std::move(resolver).take();
  if (!applies_here(capability.platforms)) return {};

  // With no remote URLs and local false, each command still gets a map entry, but its list stays
  // empty and covers nothing.
  std::vector<ExecutionContext> contexts;
  for (UrlPattern& url : *remote) contexts.emplace_back(RemoteContext{std::move(url)});
  if (capability.local) contexts.emplace_back(LocalContext{});

  ResolvedAccess added;
  const auto grant_all = [&](GrantMap& into, const std::string& manifest_key,
                             const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
      auto& list = into[command_name(manifest_key, command)];
      for (const ExecutionContext& context : contexts) list.push_back({context, *windows, *webviews, std::nullopt});
    }
  };
  for (const auto& [manifest_key, record] : permissions) {
    // Only the permissions that apply to this platform contribute commands.
    if (!applies_here(record->target_platforms)) continue;
    grant_all(added.allowed_grants, manifest_key, record->allow_commands);
    grant_all(added.denied_grants, manifest_key, record->deny_commands);
  }

  // manifests_ is read above without the lock. Of the members shown, only construction and the
  // moves write it.
  const std::lock_guard lock(mutex_);
  const auto merge = [](GrantMap& into,
                        GrantMap& from) {
    for (auto& [command, grants] : from) {
      auto& list = into[command];
      std::ranges::move(grants, std::back_inserter(list));
    }
  };
  // Grants are appended, never deduplicated, so adding the same capability twice doubles every
  // list.
  merge(resolved_.allowed_grants, added.allowed_grants);
  merge(resolved_.denied_grants, added.denied_grants);
  return {};
}

std::expected<void, std::string> AccessAuthority::check(std::string_view command, const CallContext& caller) const {
  const std::lock_guard lock(mutex_);
  // own_permissions is deliberately not consulted: an unchecked command is a hole, so every
  // command needs a grant, the program's as much as the shell core's and the plug-ins'.
  if (!any_covers(resolved_.denied_grants, command, caller) && any_covers(resolved_.allowed_grants, command, caller)) {
    return {};
  }
  std::string refusal = "Command ";
  refusal.append(command).append(" not allowed by ACL");
  return std::unexpected(std::move(refusal));
}

bool AccessAuthority::own_permissions() const {
  const std::lock_guard lock(mutex_);
  return resolved_.own_permissions;
}

// The caller gets a snapshot, and later add_capability calls do not show up in it.
GrantMap AccessAuthority::allowed_grants() const {
  const std::lock_guard lock(mutex_);
  return resolved_.allowed_grants;
}

GrantMap AccessAuthority::denied_grants() const {
  const std::lock_guard lock(mutex_);
  return resolved_.denied_grants;
}

std::map<ScopeKey, ResolvedScope> AccessAuthority::command_scopes() const {
  const std::lock_guard lock(mutex_);
  return resolved_.command_scopes;
}

std::map<std::string, ResolvedScope, std::less<>> AccessAuthority::global_scopes() const {
  const std::lock_guard lock(mutex_);
  return resolved_.global_scopes;
}

}  // namespace shell
