#include "src/context/embedded_assets.h"

#include "src/context/asset_files.h"

namespace context {

shell::AssetTable embedded_asset_table() noexcept {
  // No policy is set, so the shell adds no hashes to any page.
  return shell::AssetTable(embedded_asset_files(), {}, {});
}

}  // namespace context
