#include "shell/plugins/updater/url_check.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace updater {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// The scheme of an absolute URL, or an empty text when it is not one.
std::string scheme_of(const std::string& text) {
  if (!curl_ready()) return {};
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return {};
  std::unique_ptr<char, TextDeleter> scheme(raw);
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return {};
  curl_free(host);
  return scheme.get();
}

}  // namespace

bool curl_ready() {
  // Thread-safe in the libcurl versions we build against (7.84 and later); the static keeps
  // it to one call.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

bool is_absolute_url(const std::string& text) { return !scheme_of(text).empty(); }

bool is_https_url(const std::string& text) { return scheme_of(text) == "https"; }

}  // namespace updater
