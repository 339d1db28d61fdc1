/*
 * Fetches one URL over HTTPS with libcurl and collects the body into a BoundedBody that refuses to
 * grow past a byte limit. http_get sets every option or gives up, runs the transfer with collect
 * as libcurl's write callback, and then sorts the outcome: an over-long body becomes a failure
 * flagged true, any other libcurl error a failure with its text, and otherwise the status and body
 * are returned.
 */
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

// Out of memory here ends the process (noexcept), as everywhere else. Taking fewer bytes than
// given makes libcurl end the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) noexcept {
  auto& body = *static_cast<BoundedBody*>(out);
  const std::size_t n = size * count;
  // Returning 0 when append refuses makes libcurl end with a write error, which http_get then
  // reports as too long.
  return body.append({reinterpret_cast<const std::uint8_t*>(data), n}) ? n : 0;
}

std::unexpected<HttpFailure> failure(std::string text) { return std::unexpected(HttpFailure{false, std::move(text)}); }

}  // namespace

bool BoundedBody::append(std::span<const std::uint8_t> bytes) {
  // Comparing against the room left cannot overflow, because bytes_ never exceeds limit_; with
  // limit 10, 8 held and 3 offered, 3 > 2 refuses. Once refused, every later append is refused
  // too.
  if (over_limit_ || bytes.size() > limit_ - bytes_.size()) {
    over_limit_ = true;
    return false;
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

std::expected<HttpAnswer, HttpFailure> http_get(const std::string& url, std::string_view accept,
                                                const std::string& user_agent, std::size_t max_body) {
  if (!curl_ready()) return failure("the HTTP library could not be initialised");
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return failure("the HTTP library could not be initialised");

  std::unique_ptr<curl_slist, ListDeleter> headers;
  const std::string accept_header = "Accept: " + std::string(accept);
  curl_slist* list = curl_slist_append(nullptr, accept_header.c_str());
  if (list == nullptr) return failure("out of memory for the request headers");
  headers.reset(list);

  HttpAnswer answer;
  BoundedBody body(max_body);
  // Zeroed so it reads as empty when libcurl leaves no detail; it must outlive curl_easy_perform.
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
  set(CURLOPT_WRITEDATA, static_cast<void*>(&body));
  // Refuses an announced length over the limit before the body; `collect` stops the others.
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
  if (rc != CURLE_OK) return failure(std::string("cannot set up the request: ") + curl_easy_strerror(rc));

  rc = curl_easy_perform(h);
  // Checked before rc because a refused write also shows up as a libcurl error, and it should be
  // reported as a length.
  if (body.over_limit() || rc == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(HttpFailure{true, "the answer is longer than " + std::to_string(max_body) + " bytes"});
  }
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    // Adds the detail only when it says more than the generic text.
    if (detail[0] != '\0' && text != detail) text += std::string(" (") + detail + ")";
    return failure(std::move(text));
  }
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status) != CURLE_OK) {
    return failure("no status in the answer");
  }
  answer.body = std::move(body.bytes());
  return answer;
}

}  // namespace updater
