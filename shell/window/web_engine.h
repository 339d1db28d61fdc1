#pragma once
// Shell-internal: the one web engine context of the application, made with its first window.
// It keeps website data per user (cookies, local storage, caches under the XDG data and cache
// folders, in a folder named after the identifier), serves the embedded asset table under the
// local origin and routes downloads to the handler of the window that started them.
// Main thread only.

#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/assets/asset_table.h"
#include "shell/window/downloads.h"
#include "shell/window/gobject_ptr.h"
#include "shell/window/window.h"

namespace shell::detail {

struct EngineFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
};

// The per-user folders for `identifier`: <user data folder>/<identifier> and <user cache
// folder>/<identifier>, as GLib gives them once ignore_invalid_user_folders has run.
[[nodiscard]] EngineFolders engine_folders(const std::string& identifier);

class WebEngine {
 public:
  // Makes the per-user folders private (0700) first; the error says why the engine could not be
  // set up, naming the folder at fault.
  [[nodiscard]] static std::expected<std::unique_ptr<WebEngine>, std::string> create(
      const std::string& identifier, std::shared_ptr<const AssetTable> assets);
  ~WebEngine();

  [[nodiscard]] WebKitWebContext* context() const noexcept { return context_.get(); }
  [[nodiscard]] Downloads& downloads() noexcept { return downloads_; }

 private:
  WebEngine() = default;
  GObjectPtr<WebKitWebContext> context_;
  Downloads downloads_;  // destroyed first; the context has stopped reporting to it by then
};

// Serves one request of the local scheme from `assets` (nullable: then nothing is found).
void serve_local_request(WebKitURISchemeRequest* request, const AssetTable* assets);

}  // namespace shell::detail
