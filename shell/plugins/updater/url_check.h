// Address checks by libcurl's own URL parser, so that what is accepted here is what the
// requests will use. Internal to the updater.
//
// Thread-safety: pure functions (libcurl's global set-up is done once, guarded).
#pragma once

#include <string>

namespace updater {

// An absolute URL of any scheme libcurl knows.
bool is_absolute_url(const std::string& text);

// An absolute URL with the scheme https.
bool is_https_url(const std::string& text);

// Sets up libcurl once for the process; later calls do nothing. False when libcurl cannot work.
bool curl_ready();

}  // namespace updater
