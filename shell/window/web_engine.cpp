#include "shell/window/web_engine.h"

#include <glib/gstdio.h>

#include "shell/window/local_origin.h"
#include "shell/window/webkit_compat.h"

namespace shell::detail {

EngineFolders engine_folders(const std::string& identifier) {
  return {std::filesystem::path(g_get_user_data_dir()) / identifier,
          std::filesystem::path(g_get_user_cache_dir()) / identifier};
}

std::expected<std::unique_ptr<WebEngine>, WindowError> WebEngine::create(
    const std::string& identifier, std::shared_ptr<const AssetTable> assets) {
  const EngineFolders folders = engine_folders(identifier);
  if (g_mkdir_with_parents(folders.data.c_str(), 0700) != 0) return std::unexpected(WindowError::engine_failed);

  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr));
  if (!data) return std::unexpected(WindowError::engine_failed);
  // Without persistent storage the cookie jar lives in memory only and a signed-in user would
  // be signed out at the next start.
  const std::filesystem::path cookies = folders.data / "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  std::unique_ptr<WebEngine> engine(new WebEngine());
  engine->context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  WebKitWebContext* context = engine->context_.get();

  const std::string scheme(kLocalScheme);
  using Assets = std::shared_ptr<const AssetTable>;
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer table) {
        serve_local_request(request, static_cast<Assets*>(table)->get());
      },
      new Assets(std::move(assets)), [](gpointer table) { delete static_cast<Assets*>(table); });
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());

  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) { watch_download(download); }),
                   nullptr);
  return engine;
}

WebEngine::~WebEngine() {
  if (context_) g_signal_handlers_disconnect_matched(context_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
}

}  // namespace shell::detail
