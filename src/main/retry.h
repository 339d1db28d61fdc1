// The retry flow behind the offline page's Retry button: probe the web application's server again
// off the main thread, then put window `main` on the start URL when it answers, or load the
// offline page again when it does not. The page learns the outcome only from that navigation.
#pragma once

#include "base/url/url.h"
#include "shell/app/app.h"
#include "shell/window/window.h"

namespace app {

// What one retry thread owns, moved in whole.
struct RetryCheck {
  shell::Window window;
  shell::AppHandle app;
  url::Url start;
};

// What the retry thread hands back to the main thread, moved in whole.
struct RetryResult {
  shell::Window window;
  url::Url start;
  bool reachable = false;
};

// Main thread. Starts one detached thread that runs recheck_reachability; returns at once. With
// no window `main` it does nothing. If no thread can be started it writes one line to standard
// error and returns: the call is answered as usual and the program goes on.
void start_retry(shell::AppHandle app);

// The retry thread's body: probes `check.start` and posts show_start_or_offline to the main
// thread. A post refused because the event loop has ended drops the result silently.
void recheck_reachability(RetryCheck check);

// Main thread. Navigates the window to the start URL when reachable, else to the offline page;
// a navigation that fails (the window has closed meanwhile) is ignored.
void show_start_or_offline(RetryResult result);

// The offline page's address under the shell's local origin.
[[nodiscard]] url::Url offline_address();

}  // namespace app
