#include "src/main/retry.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/window/local_origin.h"
#include "src/main/probe.h"
#include "src/main/setup.h"
#include "src/main/start_url.h"
#include "src/main/window_handlers.h"

namespace app {

url::Url offline_address() {
  std::string text(shell::kLocalOrigin);
  text += '/';
  text += kOfflinePage;
  // A fixed origin and a fixed page name: the text is always a valid absolute URL.
  return *url::Url::parse(text);
}

void start_retry(shell::AppHandle app) {
  auto window = app.get_window(kMainWindow);
  if (!window) return;
  RetryCheck check{std::move(*window), app, start_url(app)};
  try {
    std::thread(recheck_reachability, std::move(check)).detach();
  } catch (const std::system_error& error) {
    // The page re-enables its button on its own; this line is the only trace of the lost retry.
    std::fprintf(stderr, "retry: unable to start a thread: %s\n", error.what());
  }
}

void recheck_reachability(RetryCheck check) {
  const bool reachable = server_reachable(check.start);
  RetryResult result{std::move(check.window), std::move(check.start), reachable};
  // Posts run in the order they were made, so the probe that ends last decides what the window shows.
  (void)check.app.post([result = std::move(result)]() mutable { show_start_or_offline(std::move(result)); });
}

void show_start_or_offline(RetryResult result) {
  if (!result.reachable) {
    show_offline_page(result.window);
    return;
  }
  (void)result.window.navigate(result.start);
}

}  // namespace app
