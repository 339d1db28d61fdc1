/*
 * Tests StateRegistry, which holds at most one value per type: emplace reports whether it stored
 * anything, find gives a pointer or null, and several threads may call find at once. One more test
 * checks that the ThreadPool runs every task even after one task throws.
 */
#include "shell/app/managed_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/app/thread_pool.h"

namespace {

struct Counter {
  std::atomic<int> value{0};
};

TEST(ManagedState, OneValuePerTypeFirstRegistrationWins) {
  shell::StateRegistry registry;
  EXPECT_EQ(registry.find<std::string>(), nullptr);
  EXPECT_TRUE(registry.emplace<std::string>("first"));
  // The second emplace returns false and leaves "first" in place.
  EXPECT_FALSE(registry.emplace<std::string>("second"));
  ASSERT_NE(registry.find<std::string>(), nullptr);
  EXPECT_EQ(*registry.find<std::string>(), "first");
  EXPECT_TRUE(registry.emplace<Counter>());  // not movable: built in place
  EXPECT_EQ(registry.find<Counter>()->value.load(), 0);
}

TEST(ManagedState, ConcurrentLookupsSeeOneValue) {
  shell::StateRegistry registry;
  ASSERT_TRUE(registry.emplace<Counter>());
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&registry] {
      for (int i = 0; i < 1000; ++i) registry.find<Counter>()->value.fetch_add(1, std::memory_order_relaxed);
    });
  }
  // Clearing the vector joins every jthread, so all 4 × 1000 increments are done before the count
  // is read.
  threads.clear();
  EXPECT_EQ(registry.find<Counter>()->value.load(), 4000);
}

TEST(ThreadPool, RunsEveryTaskAndSurvivesAFailingOne) {
  std::atomic<int> done{0};
  {
    shell::detail::ThreadPool pool(3);
    // The throwing task goes in first, yet all 50 later tasks still run, which shows the workers
    // go on after an exception.
    EXPECT_TRUE(pool.submit([] { throw std::runtime_error("boom"); }));
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(pool.submit([&done] { done.fetch_add(1); }));
    while (done.load() < 50) std::this_thread::yield();
  }
  // The pool's scope closes before this line, so the pool is already destroyed when the count is
  // read.
  EXPECT_EQ(done.load(), 50);
}

}  // namespace
