#include "src/main/retry.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include "tests/support/test_app.h"

namespace {

// Threads of this process right now.
int thread_count() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

TEST(Retry, OfflineAddressIsTheLocalPage) {
  EXPECT_EQ(app::offline_address().href(), "velarind://localhost/offline.html");
}

// The test application has no window `main` and no start URL registered: reaching for the start
// URL would throw, so returning quietly also shows that nothing was prepared for a thread.
TEST(Retry, WithoutWindowMainNothingStarts) {
  auto app = test_support::make_test_app();
  const int before = thread_count();
  EXPECT_NO_THROW(app::start_retry(app));
  EXPECT_EQ(thread_count(), before);
}

// Once the event loop has ended the result cannot be posted; the retry thread must simply end.
TEST(Retry, ResultAfterTheLoopEndedIsDropped) {
  auto app = test_support::make_test_app();
  {
    std::lock_guard lock(app.core()->post_mutex);
    app.core()->accepting_posts = false;
  }
  auto start = url::Url::parse("https://127.0.0.1:1/app");
  ASSERT_TRUE(start.has_value());
  EXPECT_NO_THROW(app::recheck_reachability(app::RetryCheck{shell::Window({}, "main"), app, *start}));
}

}  // namespace
