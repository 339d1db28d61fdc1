// The program's access-control data: the authority it hands to the shell, with the compiled
// grant of `retry`, and the run-time capability `velarind` that the setup step adds.
#pragma once

#include <string>
#include <string_view>

#include "shell/acl/authority.h"

namespace context {

// The resolved access carried from the build: `retry` for local pages of window "main" only,
// nothing denied, no scopes, own_permissions set. Throws std::logic_error if "main" does not
// compile as a glob (a programming error; it always compiles).
[[nodiscard]] shell::ResolvedAccess compiled_grant();

// The 15 manifests of build_manifests() with the compiled grant.
[[nodiscard]] shell::AccessAuthority build_access_authority();

// "{origin}/*" for an ASCII-serialized origin such as "https://velarind.app" or
// "https://host:8443" (the caller leaves out the default port).
[[nodiscard]] std::string origin_pattern(std::string_view ascii_origin);

// The capability `velarind`: the program's seven page commands (all but `retry`) for window
// "main", on pages that fit `origin_pattern` and on local pages.
[[nodiscard]] shell::Capability velarind_capability(std::string origin_pattern);

}  // namespace context
