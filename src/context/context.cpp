/*
 * Gathers the built-in configuration into the GeneratedContext the shell starts from: app
 * settings, the updater plug-in's endpoint and key, a heap copy of the asset table, the package
 * description, the access authority and the window icon. Everything comes from compile-time
 * constants.
 */
#include "src/context/context.h"

#include <stdexcept>

#include "src/context/access.h"
#include "src/context/config.h"
#include "src/context/window_icon.h"

namespace context {

shell::GeneratedContext build_generated_context(const shell::AssetTable& assets) {
  shell::AppSettings settings;
  settings.product_name = std::string(config::kProductName);
  settings.version = std::string(config::kVersion);
  settings.identifier = std::string(config::kIdentifier);
  settings.frontend_dir = std::filesystem::path(config::kFrontendDir);
  settings.bundle_icons = {std::string(config::kBundleIcon)};

  // The updater's settings are stored as JSON under "updater", the same key its manifest has in
  // build_manifests.
  nlohmann::json updater = nlohmann::json::object();
  updater["endpoints"] = nlohmann::json::array({std::string(config::kUpdateEndpoint)});
  updater["pubkey"] = std::string(config::update_public_key());
  settings.plugin_settings.insert_or_assign("updater", std::move(updater));

  auto asset_table = std::make_unique<shell::AssetTable>(assets);

  // If kVersion ("0.1.2") does not parse, this throws std::runtime_error. app_main's context
  // thread catches it and exits with code 101.
  auto version = semver::parse(config::kVersion);
  if (!version) throw std::runtime_error("the version text is not a semantic version: " + semver::to_string(version.error()));
  shell::PackageDescription package{std::string(config::kProductName), std::move(*version), config::kAuthors,
                                    config::kDescription, config::kPackageName};

  shell::AccessAuthority access = build_access_authority();

  return shell::GeneratedContext{
      .settings = std::move(settings),
      .asset_table = std::move(asset_table),
      .package = std::move(package),
      .access = std::move(access),
      .window_icon = shell::WindowIcon{window_icon_rgba(), 256, 256},
      .application_icon = std::nullopt,
      .plugin_page_scripts = std::nullopt,
  };
}

}  // namespace context
