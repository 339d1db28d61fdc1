// Permission manifests: what permissions exist for the program's, the shell core's and the
// plug-ins' commands. Plain data, built once and then only read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

// One permission. A command named here is the bare name within its manifest ("retry",
// "message"); the authority turns it into the name pages call (see authority.h).
struct PermissionRecord {
  std::string identifier{};  // also its key in the manifest
  std::optional<std::string> description{};
  std::vector<std::string> allow_commands{};
  std::vector<std::string> deny_commands{};
  std::optional<std::vector<nlohmann::json>> scope_allow{};
  std::optional<std::vector<nlohmann::json>> scope_deny{};
  // Platform names ("linux", "windows", "macOS", "android", "iOS"); absent: every platform.
  std::optional<std::vector<std::string>> target_platforms{};
  std::optional<unsigned> permission_version{};  // positive when present

  friend bool operator==(const PermissionRecord&, const PermissionRecord&) = default;
};

// A named set of permissions. A member without a "key:" prefix names a permission or group of
// the same manifest; "core:path:default" names the group "default" of manifest "core:path".
struct PermissionGroup {
  std::string identifier{};
  std::string description{};
  std::vector<std::string> permissions{};

  friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

// All permissions of one owner (the program, the shell core or one plug-in).
struct PermissionManifest {
  std::optional<PermissionGroup> default_group{};
  std::map<std::string, PermissionRecord, std::less<>> permissions{};
  std::map<std::string, PermissionGroup, std::less<>> groups{};
  std::optional<nlohmann::json> global_scope_schema{};

  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// Manifests by key: "__app-acl__", "core", "core:app", ..., "dialog", ...
using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

}  // namespace shell
