/*
 * Handlers installed on window `main`. A new-window request is always denied, after an http, https
 * or mailto target is passed outside. Downloads are accepted, and load failures navigate to the
 * offline page.
 */
#include "src/main/window_handlers.h"

#include "src/main/retry.h"
#include "src/main/start_url.h"

namespace app {

shell::NewWindowAnswer open_new_window_outside(const shell::AppHandle& app, const url::Url& target,
                                               const shell::WindowFeatures& features) {
  (void)features;
  const std::string_view scheme = target.scheme();
  // Any other scheme, such as "file:" or "javascript:", is denied without being opened anywhere.
  if (scheme == "http" || scheme == "https" || scheme == "mailto") {
    (void)open_outside(app, target.href());  // a link that cannot be opened is simply dropped
  }
  return shell::NewWindowAnswer::deny;
}

bool accept_download(shell::DownloadEvent& event) {
  (void)event;
  return true;
}

void show_offline_page(const shell::Window& window) {
  (void)window.navigate(offline_address());
}

}  // namespace app
