// The program's entry point.
#pragma once

namespace app {

// Settles the start URL, configures the shell, has the application context created on a thread
// of its own, builds the application and runs its event loop. Never returns: the process ends in
// the event loop, or with exit code 101 and a message when start-up fails.
[[noreturn]] void app_main();

}  // namespace app
