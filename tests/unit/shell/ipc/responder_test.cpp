/*
 * Tests Responder, the one-shot answer handle of a command call. The first resolve or reject is
 * delivered and returns true, and later ones return false. A responder destroyed without answering
 * delivers a rejection with kDroppedText. Answers collects what each of its responders delivered.
 */
#include "shell/ipc/command_call.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/test_app.h"

namespace {

using test_support::Answers;

TEST(Responder, AnswersOnceAndIgnoresASecondAnswer) {
  Answers answers;
  {
    auto responder = answers.responder();
    EXPECT_FALSE(responder.answered());
    EXPECT_TRUE(responder.resolve({{"a", 1}}));
    EXPECT_TRUE(responder.answered());
    // Both late answers return false and deliver nothing, so all() holds only the first.
    EXPECT_FALSE(responder.reject("late"));
    EXPECT_FALSE(responder.resolve(nullptr));
  }
  auto all = answers.all();
  ASSERT_EQ(all.size(), 1u);
  ASSERT_TRUE(all[0].has_value());
  EXPECT_EQ(*all[0], nlohmann::json({{"a", 1}}));
}

TEST(Responder, DroppedUnansweredRejects) {
  Answers answers;
  { auto responder = answers.responder(); }
  auto all = answers.all();
  ASSERT_EQ(all.size(), 1u);
  ASSERT_FALSE(all[0].has_value());
  EXPECT_EQ(all[0].error(), shell::kDroppedText);
}

TEST(Responder, MovingHandsOverTheOneAnswer) {
  Answers first;
  Answers second;
  {
    auto a = first.responder();
    // Moving hands over the pending call. The moved-from responder then has none, so its reject
    // returns false and delivers nothing.
    shell::Responder b(std::move(a));
    EXPECT_FALSE(a.reject("from the moved-from one"));  // NOLINT(bugprone-use-after-move)
    auto c = second.responder();
    c = std::move(b);  // c's own call is dropped, then it holds the first call
    EXPECT_TRUE(c.reject("no"));
  }
  ASSERT_EQ(first.all().size(), 1u);
  EXPECT_EQ(first.all()[0].error(), "no");
  ASSERT_EQ(second.all().size(), 1u);
  EXPECT_EQ(second.all()[0].error(), shell::kDroppedText);
}

TEST(Responder, AnsweredOrDroppedOnAnotherThread) {
  Answers answered;
  Answers dropped;
  // Each responder is moved into its thread's lambda. The unanswered one is destroyed on that
  // thread when the lambda ends, and it still delivers the dropped rejection.
  std::thread([r = answered.responder()]() mutable { (void)r.resolve(7); }).join();
  std::thread([r = dropped.responder()]() mutable { (void)r; }).join();
  ASSERT_EQ(answered.all().size(), 1u);
  EXPECT_EQ(*answered.all()[0], 7);
  // first_thread shows that the answer came from the worker thread, not from the test's own
  // thread.
  EXPECT_NE(answered.first_thread(), std::this_thread::get_id());
  ASSERT_EQ(dropped.all().size(), 1u);
  EXPECT_EQ(dropped.all()[0].error(), shell::kDroppedText);
}

}  // namespace
