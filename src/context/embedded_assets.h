#pragma once
// The asset table built into the program: the offline page under "/offline.html", compressed at
// build time, with no content-security hashes (the program sets no content-security policy).

#include "shell/assets/asset_table.h"

namespace context {

// The table over the program's static data. The value borrows that data and can be copied
// freely; the context keeps its own copy.
[[nodiscard]] shell::AssetTable embedded_asset_table() noexcept;

}  // namespace context
