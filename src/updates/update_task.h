#pragma once
// The background update: once per start, look for a newer release, fetch it, check its
// signature, put it in place of the running executable and ask the user to restart into it.

#include "shell/app/app.h"

namespace updates {

// The body of the update task, run on the asynchronous runtime (a worker thread) with its own
// copy of the application handle; nothing waits for it. Every failure ends it with exactly one
// line on standard error, "update check failed: <text>"; no update (status 204, or no newer
// version) ends it silently. After a successful install it shows the update-ready prompt and
// returns without waiting for the answer.
void check_for_update(shell::AppHandle app);

}  // namespace updates
