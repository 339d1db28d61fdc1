#include "shell/app/thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Submits `failing` and then a task that says when it has run: with one worker, the second runs
// only after the first, so the wait shows whether the worker outlived the failure.
bool worker_goes_on_after(shell::detail::ThreadPool& pool, std::function<void()> failing) {
  std::promise<void> ran;
  auto done = ran.get_future();
  EXPECT_TRUE(pool.submit(std::move(failing)));
  EXPECT_TRUE(pool.submit([&ran] { ran.set_value(); }));
  return done.wait_for(5s) == std::future_status::ready;
}

TEST(ThreadPool, FailedTaskIsReportedAndTheWorkerGoesOn) {
  shell::detail::ThreadPool pool(1);
  testing::internal::CaptureStderr();
  const bool went_on = worker_goes_on_after(pool, [] { throw std::runtime_error("boom"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "task failed: boom\n");
  EXPECT_TRUE(went_on);
}

// Running out of memory is not a task's failure: the process ends at once.
TEST(ThreadPoolDeathTest, OutOfMemoryInATaskEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        shell::detail::ThreadPool pool(1);
        (void)worker_goes_on_after(pool, [] { throw std::bad_alloc(); });
      },
      "bad_alloc");
}

}  // namespace
