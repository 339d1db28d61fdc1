// Creation of the application context that start-up hands to the shell.
#pragma once

#include "shell/app/context.h"
#include "shell/assets/asset_table.h"

namespace context {

// Builds the one context of the process from built-in data only. `assets` is copied; the
// caller's value is left as it was. A failure (which the built-in data never causes) throws.
[[nodiscard]] shell::GeneratedContext build_generated_context(const shell::AssetTable& assets);

}  // namespace context
