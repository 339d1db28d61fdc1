#include "src/context/config.h"

namespace context::config {

// The key comes from the build, which refuses a malformed one (cmake/UpdateKey.cmake).
#ifndef VELARIND_UPDATE_PUBKEY_TEXT
#error "the update public key is set when the project is configured: build with CMake"
#endif

std::string_view update_public_key() noexcept { return VELARIND_UPDATE_PUBKEY_TEXT; }

}  // namespace context::config
