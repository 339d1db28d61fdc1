#include "shell/window/web_engine.h"

#include <cstdio>
#include <cstdlib>

#include "shell/window/local_origin.h"
#include "shell/window/private_folder.h"
#include "shell/window/webkit_compat.h"

namespace shell::detail {

EngineFolders engine_folders(const std::string& identifier) {
  return {std::filesystem::path(g_get_user_data_dir()) / identifier,
          std::filesystem::path(g_get_user_cache_dir()) / identifier};
}

namespace {

constexpr const char* kNotKept = "website data will not be kept";
constexpr const char* kNotCached = "pages will not be cached";
// The engine keeps website data in its cache folder too (what pages put in their caches, the
// hosts that asked for secure connections only), and it cannot be given a cache folder apart
// from its data folder without one: without a private cache folder it keeps both in memory only.
constexpr const char* kNeitherKept = "pages will not be cached and website data will not be kept";

// One line on standard error for each way in which a usable folder falls short. True when the
// folder may be given to the engine: one that is not private must hold nothing of the user's.
bool report_shortfalls(const char* name, const char* consequence, const std::filesystem::path& folder,
                       const PrivateFolder& state) {
  if (!state.not_private.empty()) {
    std::fprintf(stderr, "%s: the %s folder %s is not private: %s\n", consequence, name, folder.c_str(),
                 state.not_private.c_str());
    return false;
  }
  if (!state.unwritable.empty()) {
    std::fprintf(stderr, "%s: the %s folder %s cannot be written: %s\n", consequence, name, folder.c_str(),
                 state.unwritable.c_str());
  }
  return true;
}

// Whether the engine may keep anything on disk: only when both folders are private.
struct UsableFolders {
  bool data_private = false;
  bool cache_private = true;  // a cache folder that cannot be used at all holds nothing
};

// Both folders are private before the engine writes anything in them. Without a usable data
// folder the engine cannot start; one it cannot write in still lets it run, with website data
// (and so the user's sign-in) kept only until the program ends, as does one that is not private.
// The cache only saves time, unless it is not private.
std::expected<UsableFolders, std::string> prepare_folders(const EngineFolders& folders) {
  auto data = prepare_private_folder(folders.data);
  if (!data) return std::unexpected("the data folder cannot be used: " + data.error());
  UsableFolders usable;
  usable.data_private = report_shortfalls("data", kNotKept, folders.data, *data);

  auto cache = prepare_private_folder(folders.cache);
  if (cache) {
    const bool costs_data = !cache->not_private.empty() && usable.data_private;
    usable.cache_private = report_shortfalls("cache", costs_data ? kNeitherKept : kNotCached, folders.cache, *cache);
  } else {
    std::fprintf(stderr, "%s: the cache folder cannot be used: %s\n", kNotCached, cache.error().c_str());
  }
  return usable;
}

}  // namespace

std::expected<std::unique_ptr<WebEngine>, std::string> WebEngine::create(
    const std::string& identifier, std::shared_ptr<const AssetTable> assets) {
  const EngineFolders folders = engine_folders(identifier);
  auto usable = prepare_folders(folders);
  if (!usable) return std::unexpected(usable.error());

  // An ephemeral engine keeps website data and its caches in memory only.
  const bool keep = usable->data_private && usable->cache_private;
  GObjectPtr<WebKitWebsiteDataManager> data(
      keep ? webkit_website_data_manager_new("base-data-directory", folders.data.c_str(),
                                                     "base-cache-directory", folders.cache.c_str(), nullptr)
                   : webkit_website_data_manager_new_ephemeral());
  if (!data) return std::unexpected("no website data manager");
  if (keep) {
    // Without persistent storage the cookie jar lives in memory only and a signed-in user would
    // be signed out at the next start.
    const std::filesystem::path cookies = folders.data / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }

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
