#include "src/context/config.h"

namespace context::config {

std::string_view update_public_key() noexcept {
#ifdef VELARIND_UPDATE_PUBKEY_OVERRIDE
  return VELARIND_UPDATE_PUBKEY_OVERRIDE;
#else
  return "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjRCMkExRjkwRkRCQUU2QwpSV1JzcnRzUCthR3lKSENpbytOMi9MKzliWC9UTnBCYXc5Z2dDNVpYa1kweXQ2NmRBeFFBUGhPdQo=";
#endif
}

}  // namespace context::config
