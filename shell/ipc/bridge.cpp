#include "shell/ipc/bridge.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/app/app_core.h"
#include "shell/ipc/page_scripts.h"
#include "shell/ipc/request.h"
#include "shell/ipc/router.h"
#include "shell/window/gobject_ptr.h"
#include "shell/window/local_origin.h"
#include "shell/window/window_impl.h"

namespace shell::detail {

namespace {

// Answers a request. `origin` is the caller's, echoed so that the page may read the answer.
void respond(WebKitURISchemeRequest* request, guint status, const char* content_type, const std::string& body,
             const std::string& origin) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Vary", "Origin");
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (status == 204) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// At most kMaxArgumentBytes + 1 bytes of the request body, so that an oversized body is seen
// as such without being read whole.
std::string read_body(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  char chunk[16384];
  while (body.size() <= kMaxArgumentBytes) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream.get(), chunk, sizeof chunk, &read, nullptr, nullptr) || read == 0) break;
    body.append(chunk, read);
    if (read < sizeof chunk) break;
  }
  return body;
}

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  // Weak: the application owns the web context, which owns this bridge.
  explicit Bridge(std::weak_ptr<AppCore> core) : core_(std::move(core)) {}

  // Calls wait their turn: one runs per turn of the event loop, so that the user's input (a
  // close, above all) is seen between two calls however many a page sends. The engine hands
  // over every request that has arrived in one go, and running them all there would hold the
  // close back for as long as they take.
  void handle(WebKitURISchemeRequest* request) {
    const std::string echo = origin_of(request).value_or("null");
    if (method_of(request) == "OPTIONS") {
      respond(request, 204, "text/plain; charset=utf-8", "", echo);
      return;
    }
    if (core_.expired()) {
      respond(request, 400, "text/plain; charset=utf-8", "the application has ended", echo);
      return;
    }
    const std::uint64_t id = next_id_++;
    pending_.emplace(id, Pending{GObjectPtr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
                                 echo});
    waiting_.push_back(id);
    if (draining_) return;
    draining_ = true;
    using Weak = std::weak_ptr<Bridge>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer weak) noexcept -> gboolean {
          auto bridge = static_cast<Weak*>(weak)->lock();
          return bridge && bridge->run_next() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new Weak(weak_from_this()), [](gpointer weak) noexcept { delete static_cast<Weak*>(weak); });
  }

 private:
  static std::optional<std::string> origin_of(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (origin == nullptr) return std::nullopt;
    return std::string(origin);
  }

  static std::string_view method_of(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    return method != nullptr ? method : "GET";
  }

  // Runs the oldest waiting call; false when no call is left waiting.
  bool run_next() {
    if (!waiting_.empty()) {
      const std::uint64_t id = waiting_.front();
      waiting_.pop_front();
      run(id);
    }
    draining_ = !waiting_.empty();
    return draining_;
  }

  void run(std::uint64_t id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Answering drops the pending entry; the request must outlive this call either way.
    const GObjectPtr<WebKitURISchemeRequest> request(
        WEBKIT_URI_SCHEME_REQUEST(g_object_ref(it->second.request.get())));
    auto core = core_.lock();
    if (!core) {
      finish(id, std::unexpected(std::string("the application has ended")));
      return;
    }
    const AppHandle app(std::move(core));
    Responder responder(sink(app, id));

    // Checked when the call's turn comes, not when it arrived: a call that waited while the
    // user closed the window is refused like one that arrives afterwards.
    const WindowImpl* window = WindowImpl::of(webkit_uri_scheme_request_get_web_view(request.get()));
    if (window == nullptr || window->window == nullptr) {
      (void)responder.reject("the calling window is gone");
      return;
    }
    if (window->closing) {
      (void)responder.reject("window " + window->label + " is closing");
      return;
    }

    const gchar* uri = webkit_uri_scheme_request_get_uri(request.get());
    const std::optional<std::string> origin = origin_of(request.get());
    auto call = read_bridge_request(uri != nullptr ? uri : "", method_of(request.get()), origin,
                                    read_body(request.get()));
    if (!call) {
      (void)responder.reject(std::move(call.error()));
      return;
    }
    CallContext caller;
    caller.window_label = window->label;
    caller.webview_label = window->label;  // one web view per window, under the window's label
    caller.is_local = call->origin == kLocalOrigin;
    caller.origin = std::move(call->origin);
    route_call(app, std::move(call->command), std::move(call->args), caller, std::move(responder));
  }

  struct Pending {
    GObjectPtr<WebKitURISchemeRequest> request;
    std::string origin;
  };

  // The answer may come from any thread; it settles the request on the main thread. Only the
  // main thread touches the request and this bridge, so a worker holds just a weak reference
  // and the answer.
  Responder::Sink sink(const AppHandle& app, std::uint64_t id) {
    return [bridge = weak_from_this(), app, id](CommandAnswer answer) {
      auto settle = [bridge, id, answer = std::move(answer)]() mutable {
        if (auto alive = bridge.lock()) alive->finish(id, std::move(answer));
      };
      if (app.core()->on_main_thread()) {
        settle();
      } else {
        (void)app.post(std::move(settle));  // the loop has ended: no page waits any more
      }
    };
  }

  void finish(std::uint64_t id, CommandAnswer answer) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    Pending pending = std::move(it->second);
    pending_.erase(it);
    if (answer) {
      const std::string json = answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      respond(pending.request.get(), 200, "application/json", json, pending.origin);
    } else {
      respond(pending.request.get(), 400, "text/plain; charset=utf-8", answer.error(), pending.origin);
    }
  }

  std::weak_ptr<AppCore> core_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Pending> pending_;  // every request not yet answered
  std::deque<std::uint64_t> waiting_;         // those whose call has not run yet, oldest first
  bool draining_ = false;                     // an idle source is running waiting_
};

void on_command_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& bridge = *static_cast<std::shared_ptr<Bridge>*>(data);
  bridge->handle(request);
}

void add_script(WebKitUserContentManager* manager, std::string_view source) {
  const std::string text(source);
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void install_command_bridge(WebKitWebContext* context, const AppHandle& app) {
  const std::string scheme(kCommandScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_command_request, new std::shared_ptr<Bridge>(std::make_shared<Bridge>(app.core())),
      [](gpointer data) { delete static_cast<std::shared_ptr<Bridge>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so that https pages may call it without a mixed-content block; CORS-enabled, so
  // that pages of any origin reach it and the answer's Access-Control-Allow-Origin is honoured.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void add_page_scripts(WebKitUserContentManager* manager) {
  add_script(manager, bridge_script());
  add_script(manager, dialog_script());
}

}  // namespace shell::detail
