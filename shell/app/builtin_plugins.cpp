/*
 * Builds the dialog and updater plug-ins as instances of one class that only carries a fixed name,
 * so every other hook keeps Plugin's defaults.
 */
#include "shell/app/builtin_plugins.h"

#include <string_view>

namespace shell {

namespace {

class NamedPlugin final : public Plugin {
 public:
  explicit NamedPlugin(std::string_view name) : name_(name) {}
  std::string_view name() const noexcept override { return name_; }

 private:
  std::string_view name_;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<NamedPlugin>("dialog"); }
std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<NamedPlugin>("updater"); }

}  // namespace shell
