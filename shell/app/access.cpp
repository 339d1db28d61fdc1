/*
 * Adds a capability to the application's access authority, turning its error into text that names
 * the capability.
 */
#include "shell/app/access.h"

#include "shell/app/app_core.h"

namespace shell {

std::expected<void, std::string> add_capability(const AppHandle& app, const Capability& capability) {
  auto added = app.core()->access.add_capability(capability);
  if (!added) return std::unexpected("capability `" + capability.identifier + "`: " + to_string(added.error()));
  return {};
}

}  // namespace shell
