#pragma once
// The updater plug-in ("updater"). Its initialisation registers a PluginState as managed state,
// made from the configuration's plugin_settings["updater"] and the running version (the settings'
// version, else the package's); reach it with app.state<updater::PluginState>() and build an
// Updater from it when a check is due. The settings are only judged then: a missing or malformed
// section fails `build`, never the application's start.

#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app/plugin.h"
#include "shell/plugins/updater/updater.h"

namespace updater {

// Immutable once registered; `build` may run on any thread, also at the same time.
class PluginState {
 public:
  PluginState(nlohmann::json section, std::string running_version)
      : section_(std::move(section)), running_version_(std::move(running_version)) {}

  // Fails (ErrorKind::settings) as Updater::create does, or when the running version is not a
  // SemVer text.
  [[nodiscard]] std::expected<Updater, Error> build() const;

  const nlohmann::json& section() const noexcept { return section_; }
  const std::string& running_version() const noexcept { return running_version_; }

 private:
  nlohmann::json section_;
  std::string running_version_;
};

}  // namespace updater

namespace shell {

[[nodiscard]] std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace shell
