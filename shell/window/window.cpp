/*
 * Builds the application's windows and routes their engine events to the handlers given in
 * WindowConfig. build_window checks the thread, label and address, creates the shared WebEngine
 * with the first window, then makes a GTK toplevel holding a WebKit view. It hangs the WindowImpl
 * on the view as qdata and as the data of every signal, registers it in core->windows, tells the
 * plugins and starts the load. Closing runs in two steps: request_close hides the window and
 * destroys it after a grace period, and on_destroy disconnects everything before forget_window
 * releases the WindowImpl. Every Window method first passes through live(), which checks the
 * thread and whether the window is still there.
 */
#include "shell/window/window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>


#include "shell/app/app.h"
#include "shell/app/app_core.h"
#include "shell/ipc/bridge.h"
#include "shell/window/load_failure.h"
#include "shell/window/local_origin.h"
#include "shell/window/web_engine.h"
#include "shell/window/webkit_compat.h"
#include "shell/window/window_impl.h"

namespace shell {

namespace detail {

namespace {

// The quark is made once and keys the WindowImpl pointer stored on each view, which WindowImpl::of
// reads back.
GQuark window_quark() {
  static const GQuark quark = g_quark_from_static_string("shell-window");
  return quark;
}

// Shared by on_create and on_decide_policy. A URI that does not parse reaches the handler as
// about:blank rather than being dropped, and the features carry only whether a user gesture
// started the request.
void ask_new_window(WindowImpl& window, WebKitNavigationAction* action) {
  if (!window.usable() || !window.new_window_handler) return;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  auto target = url::Url::parse(uri != nullptr ? uri : "");
  if (!target) target = url::Url::parse("about:blank");
  const WindowFeatures features{webkit_navigation_action_is_user_gesture(action) != FALSE};
  // on_destroy clears the member, so calling this copy keeps the callable alive for the whole
  // call.
  NewWindowHandler handler = window.new_window_handler;  // the call may close the window
  // The request is denied whatever the handler did.
  (void)handler_answered([&] { (void)handler(*target, features); });
}

// window.open() from a script.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // Returning no widget means no new view is made; window.open() gets nothing, whatever the
  // handler did.
  ask_new_window(*static_cast<WindowImpl*>(data), action);
  return nullptr;
}

// A link with a target of its own (target="_blank").
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Ordinary navigations and responses are left to the engine's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  ask_new_window(*static_cast<WindowImpl*>(data), webkit_navigation_policy_decision_get_navigation_action(navigation));
  // Ignoring the decision and returning TRUE stops the engine from opening the link anywhere
  // itself.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// True when the handler has taken the failed load's place; false leaves it to the engine's
// error page.
bool tell_load_failed(WindowImpl& window) {
  if (!window.usable() || !window.load_failed_handler) return false;
  auto core = window.core.lock();
  // A window that the application no longer holds under its label gets the engine's error page.
  if (!core || !core->windows.contains(window.label)) return false;
  // The handle is built from the shared pointer held in core->windows, the same kind that
  // build_window returns.
  const Window handle(core->windows.at(window.label), window.label);
  LoadFailedHandler handler = window.load_failed_handler;  // the call may close the window
  // A handler that failed leaves the engine's error page, still better than a window left as it was.
  return handler_answered([&] { handler(handle); });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  // Only a web address that failed in a way is_network_failure accepts goes to the handler; null
  // arguments and every other failure get the engine's own handling.
  if (failing_uri == nullptr || error == nullptr || !is_web_address(failing_uri) || !is_network_failure(*error)) {
    return FALSE;
  }
  // TRUE marks the signal handled, so the engine shows no error page of its own.
  return tell_load_failed(*static_cast<WindowImpl*>(data)) ? TRUE : FALSE;
}

// A certificate that the system does not trust: the engine would otherwise report the load as
// failed with an error of its own after this, and show its error page.
gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags,
                                        gpointer data) {
  // There is no failure-kind check here: any untrusted certificate on a web address goes to the
  // handler.
  if (failing_uri == nullptr || !is_web_address(failing_uri)) return FALSE;
  return tell_load_failed(*static_cast<WindowImpl*>(data)) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<WindowImpl*>(data);
  auto core = impl->core.lock();
  if (core) {
    const Window handle(core->windows.contains(impl->label) ? core->windows.at(impl->label) : nullptr, impl->label);
    // Plugins hear of the destruction before anything is torn down. If the label is no longer
    // registered, they get a Window with no impl.
    for (auto& plugin : core->plugins) plugin->on_window_destroying(handle);
  }
  if (impl->view != nullptr) {
    // Every handler whose data is `impl` is disconnected, so no signal fired during teardown
    // reaches an impl that forget_window may free. Clearing the qdata makes WindowImpl::of return
    // null for this view.
    g_signal_handlers_disconnect_by_data(impl->view, impl);
    g_object_set_qdata(G_OBJECT(impl->view), window_quark(), nullptr);
  }
  g_signal_handlers_disconnect_by_data(impl->window, impl);
  impl->window = nullptr;
  impl->view = nullptr;
  impl->new_window_handler = nullptr;
  impl->download_handler = nullptr;
  impl->load_failed_handler = nullptr;
  // This comes last because it may free `impl`; nothing after it touches the impl.
  if (core) core->forget_window(std::string(impl->label));  // may free `impl`
}

// A page's last network work (a cookie that its response set, for one) is only kept by the web
// engine while the page lives; destroying the view at once on close can lose it. So a closed
// window disappears at once, and the window and its view go a moment later. In between the
// window is closing: whatever its page or a background thread still asks of it is refused.
constexpr guint kCloseGraceMs = 1000;

// The user's close (the title bar's button, the window manager's close): the native window
// stays until the grace is over.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // TRUE keeps GTK from destroying the window now; request_close destroys it after the grace
  // period.
  request_close(*static_cast<WindowImpl*>(data));
  return TRUE;
}

void set_default_icon(const WindowIcon& icon) {
  // The buffer must hold exactly width × height × 4 bytes, so a 2×3 icon needs 24. The product is
  // computed in std::size_t.
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0) return;
  // RGBA with 8 bits per channel and no row padding, so the row stride is width × 4. With no
  // destroy function, the pixbuf reads icon.rgba in place.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                        static_cast<int>(icon.width * 4), nullptr, nullptr));
  gtk_window_set_default_icon(pixbuf.get());
}

std::expected<std::string, WindowError> address_text(const WindowAddress& address) {
  if (const auto* remote = std::get_if<url::Url>(&address)) return remote->href();
  const auto& page = std::get<LocalPage>(address);
  std::string text = local_page_address(page.path);
  if (page.path.empty() || !url::Url::parse(text)) return std::unexpected(WindowError::invalid_address);
  return text;
}

}  // namespace

void request_close(WindowImpl& impl) {
  if (impl.window == nullptr || impl.closing) return;  // asked twice: the first grace is already running
  impl.closing = true;
  // Hiding it at once makes the close visible, while the view lives on through the grace period.
  gtk_widget_hide(GTK_WIDGET(impl.window));
  std::shared_ptr<WindowImpl> self;
  if (auto core = impl.core.lock()) {
    if (auto it = core->windows.find(impl.label); it != core->windows.end()) self = it->second;
  }
  // No registered window means no shared owner that the timer could hold on to.
  if (!self) {
    gtk_widget_destroy(GTK_WIDGET(impl.window));  // no application left to wait for
    return;
  }
  using Weak = std::weak_ptr<WindowImpl>;
  // The timer holds only a weak pointer, so it never keeps a forgotten window alive. When it
  // fires, it does nothing if the impl is gone or its window was already destroyed. The destroy
  // notify frees the heap-held weak pointer once the source is removed.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCloseGraceMs,
      [](gpointer weak) -> gboolean {
        if (auto window = static_cast<Weak*>(weak)->lock(); window && window->window != nullptr) {
          gtk_widget_destroy(GTK_WIDGET(window->window));
        }
        return G_SOURCE_REMOVE;
      },
      new Weak(self), [](gpointer weak) { delete static_cast<Weak*>(weak); });
}

// Gives back the pointer that build_window stored on the view; it is null once on_destroy has
// cleared it.
WindowImpl* WindowImpl::of(WebKitWebView* view) noexcept {
  if (view == nullptr) return nullptr;
  return static_cast<WindowImpl*>(g_object_get_qdata(G_OBJECT(view), window_quark()));
}

}  // namespace detail

std::string_view to_string(WindowError error) noexcept {
  switch (error) {
    case WindowError::gone: return "the window has been closed";
    case WindowError::wrong_thread: return "window operations must run on the main thread";
    case WindowError::label_taken: return "a window with this label exists already";
    case WindowError::invalid_address: return "the window's address is not a URL";
    case WindowError::unsupported: return "the window configuration asks for something unsupported";
    case WindowError::no_native_handle: return "the window has no native handle of this kind";
    case WindowError::engine_failed: return "the web engine could not be set up";
  }
  // Reached only for a value outside the enumerators, such as a cast integer.
  return "unknown window error";
}

std::string to_string(const BuildWindowError& error) {
  std::string text(to_string(error.code));
  // engine_failed with the detail "the data folder cannot be used: …" reads "the web engine could
  // not be set up: the data folder cannot be used: …".
  if (!error.detail.empty()) text += ": " + error.detail;
  return text;
}

std::expected<Window, BuildWindowError> build_window(const AppHandle& app, WindowConfig config) {
  using Failure = std::unexpected<BuildWindowError>;
  const auto& core = app.core();
  // The checks come first, before anything is created, so a refused config leaves no trace.
  if (!core->on_main_thread()) return Failure({WindowError::wrong_thread, {}});
  if (core->windows.contains(config.label)) return Failure({WindowError::label_taken, {}});
  if (config.drag_drop_enabled) return Failure({WindowError::unsupported, {}});
  auto address = detail::address_text(config.address);
  if (!address) return Failure({address.error(), {}});

  // The engine is made once, by the first window that gets this far. A failure leaves core->engine
  // empty, so the next build_window tries again. The command bridge and the default icon are
  // installed with it, once.
  if (!core->engine) {
    auto engine = detail::WebEngine::create(core->settings.identifier, core->assets);
    if (!engine) return Failure({WindowError::engine_failed, std::move(engine.error())});
    core->engine = std::move(*engine);
    detail::install_command_bridge(core->engine->context(), app);
    if (core->window_icon) detail::set_default_icon(*core->window_icon);
  }

  auto impl = std::make_shared<detail::WindowImpl>(core, config.label);
  // The handlers are in place before any signal is connected, so the first event already finds
  // them.
  impl->new_window_handler = std::move(config.new_window_handler);
  impl->download_handler = std::move(config.download_handler);
  impl->load_failed_handler = std::move(config.load_failed_handler);

  core->watch_end_signals();  // from here on an ending signal is the windows' close
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl->window = GTK_WINDOW(window);
  gtk_window_set_title(impl->window, config.title.c_str());
  gtk_window_set_default_size(impl->window, config.width, config.height);
  impl->min_width = config.min_width.value_or(0);
  impl->min_height = config.min_height.value_or(0);
  // Geometry hints are set only when a minimum is given; a missing one stays 0.
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = impl->min_width;
    hints.min_height = impl->min_height;
    gtk_window_set_geometry_hints(impl->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  // Every view shares the one context, and with it the website data, the local scheme and the
  // downloads.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core->engine->context(), nullptr));
  impl->view = WEBKIT_WEB_VIEW(view);
  detail::add_page_scripts(webkit_web_view_get_user_content_manager(impl->view));
  gtk_container_add(GTK_CONTAINER(window), view);
  // The impl is stored as a raw pointer. core->windows owns it, which is why on_destroy must clear
  // this pointer before forget_window.
  g_object_set_qdata(G_OBJECT(view), detail::window_quark(), impl.get());

  g_signal_connect(view, "create", G_CALLBACK(detail::on_create), impl.get());
  g_signal_connect(view, "decide-policy", G_CALLBACK(detail::on_decide_policy), impl.get());
  g_signal_connect(view, "load-failed", G_CALLBACK(detail::on_load_failed), impl.get());
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(detail::on_load_failed_with_tls_errors),
                   impl.get());
  g_signal_connect(window, "destroy", G_CALLBACK(detail::on_destroy), impl.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(detail::on_delete), impl.get());

  // The window is registered before the plugins are told and before the load starts, so
  // tell_load_failed can find its label.
  core->windows.emplace(config.label, impl);
  const Window handle(impl, config.label);
  for (auto& plugin : core->plugins) plugin->on_window_created(handle);

  webkit_web_view_load_uri(impl->view, address->c_str());
  gtk_widget_show(view);
  // With `visible` false, the window stays hidden until show() or set_focus() is called.
  if (config.visible) gtk_window_present(impl->window);
  return handle;
}

namespace {

// The thread is checked only while the impl and its core still live. A dropped impl, or one that
// is not usable(), is reported as gone.
std::expected<std::shared_ptr<detail::WindowImpl>, WindowError> live(const Window& window) {
  auto impl = window.lock();
  if (impl) {
    auto core = impl->core.lock();
    if (core && !core->on_main_thread()) return std::unexpected(WindowError::wrong_thread);
  }
  if (!impl || !impl->usable()) return std::unexpected(WindowError::gone);
  return impl;
}

}  // namespace

std::expected<void, WindowError> Window::navigate(const url::Url& address) const {
  auto impl = live(*this);
  if (!impl) return std::unexpected(impl.error());
  // The address is loaded as given, with no check against the local origin.
  webkit_web_view_load_uri((*impl)->view, address.href().c_str());
  return {};
}

std::expected<void, WindowError> Window::unminimize() const {
  auto impl = live(*this);
  if (!impl) return std::unexpected(impl.error());
  gtk_window_deiconify((*impl)->window);
  return {};
}

std::expected<void, WindowError> Window::show() const {
  auto impl = live(*this);
  if (!impl) return std::unexpected(impl.error());
  gtk_widget_show(GTK_WIDGET((*impl)->window));
  return {};
}

std::expected<void, WindowError> Window::set_focus() const {
  auto impl = live(*this);
  if (!impl) return std::unexpected(impl.error());
  gtk_window_present((*impl)->window);
  return {};
}

std::expected<std::uintptr_t, WindowError> Window::native_handle() const {
  auto impl = live(*this);
  if (!impl) return std::unexpected(impl.error());
  // Only an X11 window has an id; on other windowing systems this gives no_native_handle.
  auto id = compat::x11_window_id(GTK_WIDGET((*impl)->window));
  if (!id) return std::unexpected(WindowError::no_native_handle);
  return *id;
}

std::expected<url::Url, WindowError> Window::url() const {
  auto impl = live(*this);
  if (!impl) return std::unexpected(impl.error());
  const gchar* uri = webkit_web_view_get_uri((*impl)->view);
  // A view with no URI yet gives an empty string, which fails to parse and yields invalid_address.
  auto parsed = url::Url::parse(uri != nullptr ? uri : "");
  if (!parsed) return std::unexpected(WindowError::invalid_address);
  return std::move(*parsed);
}

}  // namespace shell
