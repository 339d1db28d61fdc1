/*
 * Builds the program's access data for the shell: a compiled grant that lets local pages of window
 * "main" call `retry`, which is joined with the manifests into an authority, and the `velarind`
 * capability for remote pages. origin_pattern makes the remote pattern string that
 * velarind_capability is given.
 */
#include "src/context/access.h"

#include <stdexcept>
#include <utility>

#include "src/context/manifests.h"

namespace context {

shell::ResolvedAccess compiled_grant() {
  auto main_window = shell::GlobPattern::compile("main");
  if (!main_window) throw std::logic_error("window label glob: " + shell::to_string(main_window.error()));
  shell::ResolvedAccess access;
  access.allowed_grants.insert_or_assign(
      "retry", std::vector<shell::CommandGrant>{{.context = shell::LocalContext{},
                                                 .windows = {std::move(*main_window)},
                                                 .webviews = {},
                                                 .scope_id = std::nullopt}});
  access.own_permissions = true;
  return access;
}

shell::AccessAuthority build_access_authority() {
  auto manifests = build_manifests();
  auto grant = compiled_grant();
  return shell::AccessAuthority(std::move(manifests), std::move(grant));
}

std::string origin_pattern(std::string_view ascii_origin) {
  std::string pattern(ascii_origin);
  pattern += "/*";
  return pattern;
}

shell::Capability velarind_capability(std::string pattern) {
  // The permission names are "allow-" identifiers from app_manifest, with the command's
  // underscores turned into hyphens. "allow-retry" is left out, so `retry` is reachable only
  // through compiled_grant.
  return {.identifier = "velarind",
          .description = "",
          .remote_urls = {std::move(pattern)},
          .local = true,
          .windows = {"main"},
          .webviews = {},
          .platforms = std::nullopt,
          .permissions = {"allow-sign-in", "allow-sign-in-cancel", "allow-open-external", "allow-push-state",
                          "allow-push-allow", "allow-open-settings", "allow-boards-on-screen"}};
}

}  // namespace context
