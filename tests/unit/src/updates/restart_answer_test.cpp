/*
 * Tabulates which dialog answers updates::is_restart_answer treats as consent. Standard OK and
 * Yes, and a button labelled exactly with the confirm text, count. Other standard answers, a
 * dialog closed with no button, and any label differing in case, spacing or wording do not.
 */
#include "src/updates/restart_prompt.h"

#include <gtest/gtest.h>

namespace {

using shell::ButtonLabel;
using shell::DialogClosed;
using shell::StandardAnswer;

TEST(RestartAnswer, OnlyConfirmingAnswersRestart) {
  struct Case {
    const char* name;
    shell::DialogAnswer answer;
    bool restart;
  };
  const Case cases[] = {
      {"standard ok", StandardAnswer::ok, true},
      {"standard yes", StandardAnswer::yes, true},
      {"confirm label", ButtonLabel{"Restart to update"}, true},
      {"later label", ButtonLabel{"Later"}, false},
      {"standard cancel", StandardAnswer::cancel, false},
      {"standard no", StandardAnswer::no, false},
      {"closed without a button", DialogClosed{}, false},
      // A label is matched exactly, not loosely.
      {"confirm label in other case", ButtonLabel{"restart to update"}, false},
      {"confirm label with a space", ButtonLabel{"Restart to update "}, false},
      {"empty label", ButtonLabel{""}, false},
      {"label Ok", ButtonLabel{"Ok"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(updates::is_restart_answer(c.answer), c.restart) << c.name;
  }
}

}  // namespace
