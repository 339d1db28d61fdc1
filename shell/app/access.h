// The application's access control at run time.
#pragma once

#include <expected>
#include <string>

#include "shell/acl/capability.h"
#include "shell/app/app.h"

namespace shell {

// Adds a capability to the access authority that checks every command call of `app`. All or
// nothing: on an error (an identifier that its manifest does not define, a malformed pattern)
// no grant is added and the text says what failed. Safe from any thread; the setup step calls
// it on the main thread before any window exists.
[[nodiscard]] std::expected<void, std::string> add_capability(const AppHandle& app, const Capability& capability);

}  // namespace shell
