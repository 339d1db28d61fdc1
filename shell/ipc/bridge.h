// Shell-internal: the native side of the command bridge on WebKitGTK. Main thread only.
//
// A page's window.__shell__.invoke() is a POST to the command scheme. The caller is known only
// from what the engine says: the web view that made the request (so the window) and the Origin
// header that the engine sets for the calling frame. Neither the view's address nor anything
// in the body is ever taken as the caller's origin, so a frame of another origin inside an
// allowed page gets no access through that page.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/app/app.h"

namespace shell::detail {

// Registers the command scheme on `context` (secure, CORS-enabled) and routes its requests
// into `app`. Once per web context, before any of its views loads a page.
void install_command_bridge(WebKitWebContext* context, const AppHandle& app);

// Adds the bridge's page script and the dialog plug-in's page script to every frame of the
// pages of a web view, at document start.
void add_page_scripts(WebKitUserContentManager* manager);

}  // namespace shell::detail
