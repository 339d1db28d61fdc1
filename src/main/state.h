// The program's managed state, registered once at start-up and looked up by type.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/url/url.h"

namespace app {

// The validated start URL (https). Written once at start-up, read-only afterwards: read it
// through start_url().
struct Velarind {
  url::Url start;
};

// The sign-in's flight counter: each sign_in and sign_in_cancel adds 1; a sign-in listener
// stays alive only while `current` equals the value it started with.
struct Flight {
  std::atomic<std::uint64_t> current{0};
};

}  // namespace app
