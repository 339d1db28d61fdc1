#include "src/context/config.h"

// Written by the build once the program's own key reader has accepted the configured key
// (cmake/UpdateKey.cmake), so no build carries a key that every update check would refuse.
#include "update_key.h"

namespace context::config {

std::string_view update_public_key() noexcept { return VELARIND_UPDATE_PUBKEY_TEXT; }

}  // namespace context::config
