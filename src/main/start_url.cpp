/*
 * Looks up the managed Velarind and Opener states by type; the start URL is returned as a copy,
 * and addresses are passed to the opener unchanged.
 */
#include "src/main/start_url.h"

#include "shell/plugins/opener/opener.h"
#include "src/main/state.h"

namespace app {

url::Url start_url(const shell::AppHandle& app) { return app.state<Velarind>().start; }

std::expected<void, std::string> open_outside(const shell::AppHandle& app, std::string_view address) {
  const auto& opener = app.state<shell::Opener>();
  return opener.open_url(std::string(address));
}

}  // namespace app
