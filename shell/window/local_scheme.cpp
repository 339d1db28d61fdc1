// Serves the embedded asset table under the local origin. Every request decompresses its asset
// again; nothing is cached.

#include <string_view>

#include "base/url/url.h"
#include "shell/window/gobject_ptr.h"
#include "shell/window/web_engine.h"
#include "shell/window/webkit_compat.h"

namespace shell::detail {

namespace {

// Only the key's ending decides: "offline.html" is sent as UTF-8 HTML, and every other key, a
// stylesheet or script included, as opaque bytes.
std::string_view content_type_for(std::string_view key) {
  if (key.ends_with(".html")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}

// The stream takes its own reference to `body`, so both callers drop theirs once this returns. The
// length given to the response is the body's size, so the two always agree.
void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type, GBytes* body) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_not_found(WebKitURISchemeRequest* request) {
  static constexpr std::string_view kBody = "not found";
  // Static bytes point at the literal, which lives as long as the program, so nothing is copied or
  // freed.
  GBytes* body = g_bytes_new_static(kBody.data(), kBody.size());
  finish(request, 404, "text/plain; charset=utf-8", body);
  g_bytes_unref(body);
}

}  // namespace

void serve_local_request(WebKitURISchemeRequest* request, const AssetTable* assets) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  auto address = url::Url::parse(uri != nullptr ? uri : "");
  if (assets == nullptr || !address || address->hostname() != "localhost") {
    finish_not_found(request);
    return;
  }
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  auto key = asset_key_for_path(path != nullptr ? path : "");
  std::optional<std::vector<std::uint8_t>> bytes;
  // A path that asset_key_for_path gives no key for ends in the same 404 as a key the table lacks.
  if (key) bytes = assets->lookup(*key);
  if (!bytes) {
    finish_not_found(request);
    return;
  }
  // The vector moves to the heap so the GBytes can point at its storage without a copy. The free
  // function deletes it when the last reference goes, which may be after this returns, while
  // WebKit still reads the stream.
  auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                            owned);
  // `key` is engaged here, because `bytes` was only filled when it was.
  finish(request, 200, content_type_for(*key), body);
  g_bytes_unref(body);
}

}  // namespace shell::detail
