// What window `main` does when a page asks for a new window, starts a download, or a load of
// its fails in the network.
#pragma once

#include "shell/app/app.h"
#include "shell/window/window.h"

namespace app {

// Web and mail addresses that a page wants in a new window go to the system's default handler;
// nothing else opens, and no window of the program's ever does. Main thread.
shell::NewWindowAnswer open_new_window_outside(const shell::AppHandle& app, const url::Url& target,
                                               const shell::WindowFeatures& features);

// Every download goes ahead to the destination the shell proposes.
bool accept_download(shell::DownloadEvent& event);

// A load that reached the server's address but got no usable answer (a failed TLS handshake, an
// answer that cannot be read, none at all) puts the offline page in the window, where Retry
// checks the server again, as when the server could not be reached at all. A navigation that
// fails because the window has closed is ignored.
void show_offline_page(const shell::Window& window);

}  // namespace app
