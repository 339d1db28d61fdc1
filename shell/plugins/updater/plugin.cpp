/*
 * Defines the updater plug-in, whose initialisation only stores the settings section and the
 * running version as managed state, and builds an Updater from that state on demand. All checking
 * waits for PluginState::build, which parses the version as SemVer and leaves the section to
 * Updater::create.
 */
#include "shell/plugins/updater/plugin.h"

#include "shell/app/app.h"

namespace updater {

std::expected<Updater, Error> PluginState::build() const {
  auto running = semver::parse(running_version_);
  if (!running) {
    // Quoted as JSON, with any byte that is not UTF-8 replaced rather than thrown over.
    const std::string quoted =
        nlohmann::json(running_version_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return std::unexpected(
        Error{ErrorKind::settings, "invalid updater settings: the running version " + quoted + " is not a semantic version"});
  }
  Updater::Options options;
  options.running_version = *running;
  return Updater::create(section_, std::move(options));
}

}  // namespace updater

namespace shell {

namespace {

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const noexcept override { return "updater"; }

  std::expected<void, std::string> initialize(AppHandle& app) override {
    const auto& settings = app.settings();
    const auto entry = settings.plugin_settings.find(std::string(name()));
    // A missing section becomes a JSON null, so initialisation itself never fails on absent
    // settings.
    nlohmann::json section = entry != settings.plugin_settings.end() ? entry->second : nlohmann::json();
    // The settings' version wins when it is set; otherwise the package version is printed back to
    // text and parsed again in build.
    std::string version = settings.version ? *settings.version : semver::to_string(app.package().version);
    (void)app.manage<updater::PluginState>(std::move(section), std::move(version));
    return {};
  }
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace shell
