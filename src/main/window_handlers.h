// What window `main` does when a page asks for a new window or starts a download.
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

}  // namespace app
