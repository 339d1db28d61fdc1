// The permission manifests that the program carries: its own ("__app-acl__") and those of the
// shell core and the plug-ins it registers.
#pragma once

#include "shell/acl/manifest.h"

namespace context {

// The program's own manifest: "allow-" and "deny-" for each of its eight commands.
[[nodiscard]] shell::PermissionManifest app_manifest();

// All 15 manifests by key: "__app-acl__", "core", "core:app", "core:event", "core:image",
// "core:menu", "core:path", "core:resources", "core:tray", "core:webview", "core:window",
// "dialog", "opener", "updater", "window-state". The "core:*" manifests list only the
// commands that our shell core offers to pages.
[[nodiscard]] shell::ManifestMap build_manifests();

}  // namespace context
