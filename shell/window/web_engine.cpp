#include "shell/window/web_engine.h"

#include <cstdio>

#include "shell/window/local_origin.h"
#include "shell/window/private_folder.h"
#include "shell/window/webkit_compat.h"

namespace shell::detail {

EngineFolders engine_folders(const std::string& identifier) {
  return {std::filesystem::path(g_get_user_data_dir()) / identifier,
          std::filesystem::path(g_get_user_cache_dir()) / identifier};
}

namespace {

// One line on standard error for each way in which a usable folder falls short.
void report_shortfalls(const char* name, const char* consequence, const std::filesystem::path& folder,
                       const PrivateFolder& state) {
  if (!state.not_private.empty()) {
    std::fprintf(stderr, "the %s folder %s is open to other users and could not be made private: %s\n", name,
                 folder.c_str(), state.not_private.c_str());
  }
  if (!state.unwritable.empty()) {
    std::fprintf(stderr, "%s: the %s folder %s cannot be written: %s\n", consequence, name, folder.c_str(),
                 state.unwritable.c_str());
  }
}

// Both folders are private before the engine writes anything in them. Without a usable data
// folder the engine cannot start; one it cannot write in still lets it run, with website data
// (and so the user's sign-in) kept only until the program ends. The cache only saves time.
std::expected<void, std::string> prepare_folders(const EngineFolders& folders) {
  auto data = prepare_private_folder(folders.data);
  if (!data) return std::unexpected("the data folder cannot be used: " + data.error());
  report_shortfalls("data", "website data will not be kept", folders.data, *data);

  constexpr const char* kNotCached = "pages will not be cached";
  auto cache = prepare_private_folder(folders.cache);
  if (cache) {
    report_shortfalls("cache", kNotCached, folders.cache, *cache);
  } else {
    std::fprintf(stderr, "%s: the cache folder cannot be used: %s\n", kNotCached, cache.error().c_str());
  }
  return {};
}

}  // namespace

std::expected<std::unique_ptr<WebEngine>, std::string> WebEngine::create(
    const std::string& identifier, std::shared_ptr<const AssetTable> assets) {
  const EngineFolders folders = engine_folders(identifier);
  if (auto prepared = prepare_folders(folders); !prepared) return std::unexpected(prepared.error());

  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr));
  if (!data) return std::unexpected("no website data manager");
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
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer downloads) {
                     static_cast<Downloads*>(downloads)->watch(download);
                   }),
                   &engine->downloads_);
  return engine;
}

WebEngine::~WebEngine() {
  if (context_) g_signal_handlers_disconnect_matched(context_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
}

}  // namespace shell::detail
