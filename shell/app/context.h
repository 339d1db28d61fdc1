#pragma once
// The application context: everything the shell needs from the program that is fixed when the
// program is built. The program builds one value of it and hands it to Builder::build by value;
// from then on the shell owns it. Plain data: no member does any work.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/semver/semver.h"
#include "shell/acl/authority.h"
#include "shell/assets/asset_table.h"

namespace shell {

// The application's settings. Every field the program does not set keeps the shell's default;
// the defaults below are the only behaviour the shell has (Builder::build refuses a value it
// cannot honour rather than ignoring it).
struct AppSettings {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;               // reverse-domain name; names the per-user folders
  std::filesystem::path frontend_dir;   // build-time folder of the embedded pages
  std::vector<std::string> bundle_icons;
  // Per-plug-in settings, keyed by the plug-in's name; a plug-in reads its own entry.
  std::unordered_map<std::string, nlohmann::json> plugin_settings;

  // Shell defaults. The shell opens no window of its own, adds no content-security policy to
  // local pages, freezes no prototypes, injects no global page-side API object and serves local
  // pages only from the embedded asset table.
  std::size_t configured_windows = 0;
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
  bool with_global_page_api = false;
  std::optional<std::string> dev_url;
};

// Describes the program's package. The three fixed texts are borrowed from static data.
struct PackageDescription {
  std::string name;
  semver::Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// The default window icon: RGBA pixels, rows top to bottom, borrowed from static data.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct GeneratedContext {
  AppSettings settings;
  std::unique_ptr<AssetTable> asset_table;   // owned copy of the program's table
  PackageDescription package;
  AccessAuthority access;
  std::optional<WindowIcon> window_icon;
  std::optional<std::vector<std::uint8_t>> application_icon;
  std::optional<std::vector<std::string>> plugin_page_scripts;
};

}  // namespace shell
