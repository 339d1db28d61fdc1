#include "shell/plugins/updater/http.h"

#include "shell/plugins/updater/url_check.h"

#include <curl/curl.h>

#include <memory>

namespace updater {
namespace {

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Out of memory here ends the process (noexcept), as everywhere else.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) noexcept {
  auto& body = *static_cast<std::vector<std::uint8_t>*>(out);
  body.insert(body.end(), reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + size * count);
  return size * count;
}

}  // namespace

std::expected<HttpAnswer, std::string> http_get(const std::string& url, std::string_view accept,
                                                const std::string& user_agent) {
  if (!curl_ready()) return std::unexpected("the HTTP library could not be initialised");
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected("the HTTP library could not be initialised");

  std::unique_ptr<curl_slist, ListDeleter> headers;
  const std::string accept_header = "Accept: " + std::string(accept);
  curl_slist* list = curl_slist_append(nullptr, accept_header.c_str());
  if (list == nullptr) return std::unexpected("out of memory for the request headers");
  headers.reset(list);

  HttpAnswer answer;
  char detail[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  CURLcode rc = CURLE_OK;
  // Each setting that fails leaves the request less safe than intended, so any failure stops it.
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_USERAGENT, user_agent.c_str());
  set(CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM from name lookups
  set(CURLOPT_ERRORBUFFER, detail);
  set(CURLOPT_WRITEFUNCTION, &collect);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&answer.body));
  if (rc != CURLE_OK) return std::unexpected(std::string("cannot set up the request: ") + curl_easy_strerror(rc));

  rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    if (detail[0] != '\0' && text != detail) text += std::string(" (") + detail + ")";
    return std::unexpected(std::move(text));
  }
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status) != CURLE_OK) {
    return std::unexpected("no status in the answer");
  }
  return answer;
}

}  // namespace updater
