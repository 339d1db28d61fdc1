#pragma once
// The compressed pages themselves. Defined by a source that velarind_asset_table writes into the
// build folder from offline/; only embedded_assets.cpp should need this.

#include <span>

#include "shell/assets/asset_table.h"

namespace context {

// Every built-in page as (key, brotli stream), in key order; static data of the program.
[[nodiscard]] std::span<const shell::AssetEntry> embedded_asset_files() noexcept;

}  // namespace context
