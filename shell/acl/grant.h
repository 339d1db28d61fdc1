// Resolved grants: which command may be called from which windows and pages.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl/glob.h"
#include "shell/acl/url_pattern.h"

namespace shell {

using ScopeKey = std::uint64_t;

// A page served from the program's own asset table, under the shell's local origin.
struct LocalContext {
  friend bool operator==(const LocalContext&, const LocalContext&) = default;
};
// A page whose frame origin, followed by "/", fits `url`.
struct RemoteContext {
  UrlPattern url;
  friend bool operator==(const RemoteContext&, const RemoteContext&) = default;
};
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

struct CommandGrant {
  ExecutionContext context{};
  std::vector<GlobPattern> windows{};   // labels of the windows the grant covers
  std::vector<GlobPattern> webviews{};  // labels of the web views the grant covers
  std::optional<ScopeKey> scope_id{};

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

struct ResolvedScope {
  std::vector<nlohmann::json> allow{};
  std::vector<nlohmann::json> deny{};

  friend bool operator==(const ResolvedScope&, const ResolvedScope&) = default;
};

// Grants by the command name that pages call (see authority.h).
using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ResolvedAccess {
  GrantMap allowed_grants{};
  GrantMap denied_grants{};
  std::map<ScopeKey, ResolvedScope> command_scopes{};
  std::map<std::string, ResolvedScope, std::less<>> global_scopes{};
  // The program has a manifest of its own. Recorded for completeness: this shell requires a
  // grant for every call whatever the flag says (see AccessAuthority::check).
  bool own_permissions = false;
};

}  // namespace shell
