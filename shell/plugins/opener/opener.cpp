/*
 * Opens addresses through GIO's default-handler launch and registers an Opener as managed state
 * when the plug-in initialises.
 */
#include "shell/plugins/opener/opener.h"

#include <gio/gio.h>

#include "shell/app/app.h"

namespace shell {

std::expected<void, std::string> Opener::open_url(std::string_view address) const {
  const std::string text(address);
  // c_str() would end the address at an embedded NUL, so the handler would open a shorter address
  // than the one given.
  if (text.find('\0') != std::string::npos) return std::unexpected(std::string("the address holds a NUL character"));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return {};
  // A failed launch may leave error null; the fallback text covers that case.
  std::string message = error != nullptr ? error->message : "no program opens this address";
  // The message is copied into a std::string first, since g_clear_error frees the error and sets
  // it to null.
  g_clear_error(&error);
  return std::unexpected(std::move(message));
}

namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const noexcept override { return "opener"; }
  std::expected<void, std::string> initialize(AppHandle& app) override {
    (void)app.manage<Opener>();
    return {};
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace shell
