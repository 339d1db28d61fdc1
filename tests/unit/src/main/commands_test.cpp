/*
 * Exercises app::dispatch_command against a test app that manages app::Flight. Names must match
 * exactly, unhandled calls are left unanswered for the shell, and each handled call gets exactly
 * one answer. Coverage includes the no-op commands, the flight counter that sign_in_cancel
 * advances, and argument errors reported with full text before any state changes. It also covers
 * the scheme and parse checks of external_address and the board reader's two accepted forms. The
 * fixture's call helper wraps dispatch and checks the answer count.
 */
#include "src/main/commands.h"

#include <gtest/gtest.h>

#include "src/main/board.h"
#include "src/main/state.h"
#include "tests/support/test_app.h"

namespace {

using nlohmann::json;
using test_support::Answers;

class Commands : public ::testing::Test {
 protected:
  // Commands read app::Flight from managed state, so it has to be registered before any call.
  // ASSERT stops the test if manage fails.
  void SetUp() override { ASSERT_TRUE(app_.manage<app::Flight>()); }

  // Dispatches a call; the answer, or none when it was not handled.
  std::optional<shell::CommandAnswer> call(std::string command, json args = json::object()) {
    Answers answers;
    shell::CommandCall call{std::move(command), std::move(args), "main", app_, answers.responder()};
    // A declined call must have recorded no answer and must leave its responder unanswered.
    if (!app::dispatch_command(call)) {
      EXPECT_TRUE(answers.all().empty());
      EXPECT_FALSE(call.responder.answered()) << "a call that is not handled is left for the shell";
      (void)call.responder.reject("");
      return std::nullopt;
    }
    // The helper returns the first recorded answer and requires that it is the only one.
    auto answer = answers.first();
    EXPECT_TRUE(answer.has_value()) << "no answer";
    EXPECT_EQ(answers.all().size(), 1u);
    return answer;
  }

  std::uint64_t flight() { return app_.state<app::Flight>().current.load(); }

  shell::AppHandle app_ = test_support::make_test_app();
};

TEST_F(Commands, NamesMatchByteForByte) {
  // Near misses by case, whitespace, separator or suffix, the empty name, and a core command name
  // all fall through to the shell.
  for (const char* name : {"Retry", "retry ", " retry", "sign-in", "SIGN_IN", "open_settings\n", "open", "",
                           "boards_on_screen2", "core:app|name"}) {
    EXPECT_FALSE(call(name).has_value()) << name;
  }
  // The outer value() unwraps the optional answer and the inner one the success value.
  EXPECT_EQ(call("open_settings").value().value(), nullptr);
}

TEST_F(Commands, NoOpCommandsAnswerNullWhateverTheArguments) {
  for (const char* name : {"open_settings", "push_state", "push_allow"}) {
    // Arguments of any JSON type, including null, are ignored by these commands.
    for (json args : {json::object(), json{{"x", 1}}, json::array({1, 2}), json("text"), json()}) {
      auto answer = call(name, args);
      ASSERT_TRUE(answer.has_value()) << name;
      EXPECT_EQ(answer->value(), nullptr) << name << " " << args;
    }
  }
}

TEST_F(Commands, PushCommandsAnswerFromTheRuntime) {
  Answers answers;
  shell::CommandCall push{"push_state", json::object(), "main", app_, answers.responder()};
  ASSERT_TRUE(app::dispatch_command(push));
  ASSERT_TRUE(answers.first().has_value());
  // The answer is recorded on a thread other than the test's own.
  EXPECT_NE(answers.first_thread(), std::this_thread::get_id());
}

TEST_F(Commands, SignInCancelAdvancesTheFlightEachTime) {
  EXPECT_EQ(flight(), 0u);
  EXPECT_EQ(call("sign_in_cancel").value().value(), nullptr);
  // Each call adds one whatever arguments it gets, so the 99 is ignored and two calls leave the
  // counter at 2.
  EXPECT_EQ(call("sign_in_cancel", {{"flight", 99}}).value().value(), nullptr);
  EXPECT_EQ(flight(), 2u);
}

TEST_F(Commands, SignInArgumentErrorsComeFirstAndChangeNothing) {
  // The fourth case shows next is checked before provider. The third shows a null locale is
  // accepted and the error moves on to provider.
  const std::pair<json, std::string> cases[] = {
      {{{"next", 5}}, "invalid args `next` for command `sign_in`: invalid type: integer `5`, expected a string"},
      {{{"next", "/x"}, {"locale", false}},
       "invalid args `locale` for command `sign_in`: invalid type: boolean `false`, expected a string"},
      {{{"locale", nullptr}, {"provider", json::array()}},
       "invalid args `provider` for command `sign_in`: invalid type: sequence, expected a string"},
      // Arguments are taken in order: the first bad one is reported.
      {{{"provider", 1}, {"next", 2}},
       "invalid args `next` for command `sign_in`: invalid type: integer `2`, expected a string"},
  };
  for (const auto& [args, error] : cases) {
    auto answer = call("sign_in", args);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value()) << args;
    EXPECT_EQ(answer->error(), error);
  }
  // The counter still at zero shows that no failing sign_in call changed state.
  EXPECT_EQ(flight(), 0u);
}

TEST_F(Commands, OpenExternalRefusesBeforeOpening) {
  const std::pair<json, std::string> cases[] = {
      {json::object(), "invalid args `url` for command `open_external`: missing required key `url`"},
      {{{"url", 5}}, "invalid args `url` for command `open_external`: invalid type: integer `5`, expected a string"},
      {{{"url", "mailto:a@b.example"}}, "only http and https open outside"},
      {{{"url", "/relative/path"}}, "relative URL without a base"},
  };
  for (const auto& [args, error] : cases) {
    auto answer = call("open_external", args);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value()) << args;
    EXPECT_EQ(answer->error(), error);
  }
}

TEST(ExternalAddress, OnlyHttpAndHttpsInNormalisedForm) {
  // Scheme and host are lowercased, a root path is added, spaces are percent-encoded, the default
  // port 80 is dropped, and surrounding whitespace is trimmed.
  EXPECT_EQ(app::external_address("https://Example.COM").value(), "https://example.com/");
  EXPECT_EQ(app::external_address("HTTPS://example.com/a b?q#f").value(), "https://example.com/a%20b?q#f");
  EXPECT_EQ(app::external_address("http://example.com:80/x").value(), "http://example.com/x");
  EXPECT_EQ(app::external_address("  https://example.com/\t").value(), "https://example.com/");
  // Every scheme other than http and https is refused, including the app's own local page scheme.
  for (const char* refused : {"mailto:someone@example.com", "file:///etc/passwd", "javascript:alert(1)",
                              "ftp://example.com/", "data:text/html,x", "velarind://localhost/offline.html"}) {
    EXPECT_EQ(app::external_address(refused).error(), "only http and https open outside") << refused;
  }
  EXPECT_EQ(app::external_address("example.com/path").error(), "relative URL without a base");
  EXPECT_EQ(app::external_address("").error(), "relative URL without a base");
  EXPECT_EQ(app::external_address("https://exa mple.com/").error(), "invalid domain character");
  EXPECT_EQ(app::external_address("https://example.com:99999/").error(), "port number out of range");
}

TEST_F(Commands, BoardsOnScreen) {
  const std::string prefix = "invalid args `boards` for command `boards_on_screen`: ";
  // An empty expected error means the call succeeds with a null answer. Otherwise the error is the
  // prefix followed by this text. A board is either an object with address and allowed, where
  // extra keys are ignored, or a two-element array.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"boards": []})", ""},
      {R"({"boards": [["https://a/", true]]})", ""},
      {R"({"boards": [{"address": "https://a/", "allowed": false, "extra": {"any": [1]}}]})", ""},
      {R"({"boards": [{"allowed": true, "address": "x"}, ["y", false]]})", ""},
      {R"({})", "missing required key `boards`"},
      {R"({"boards": null})", "invalid type: null, expected a sequence"},
      {R"({"boards": {"address": "x", "allowed": true}})", "invalid type: map, expected a sequence"},
      {R"({"boards": [{"address": "x"}]})", "missing field `allowed`"},
      {R"({"boards": [{"allowed": true}]})", "missing field `address`"},
      {R"({"boards": [{}]})", "missing field `address`"},
      {R"({"boards": [{"address": "x", "allowed": 1}]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"boards": [{"address": 1, "allowed": true}]})", "invalid type: integer `1`, expected a string"},
      // Keys are visited in byte order: "address" before "allowed", whatever the text's order.
      {R"({"boards": [{"allowed": "no", "address": 2}]})", "invalid type: integer `2`, expected a string"},
      // Only the exact key counts.
      {R"({"boards": [{"Address": "x", "allowed": true}]})", "missing field `address`"},
      // A key given twice counts once, with its last value.
      {R"({"boards": [{"address": 1, "address": "x", "allowed": true}]})", ""},
      {R"({"boards": [[]]})", "invalid length 0, expected struct Board with 2 elements"},
      {R"({"boards": [["x"]]})", "invalid length 1, expected struct Board with 2 elements"},
      {R"({"boards": [[1]]})", "invalid type: integer `1`, expected a string"},
      {R"({"boards": [["x", "y"]]})", R"(invalid type: string "y", expected a boolean)"},
      {R"({"boards": [["x", true, 3]]})", "invalid length 3, expected struct Board with 2 elements"},
      {R"({"boards": [["x", 0, 3]]})", "invalid type: integer `0`, expected a boolean"},
      {R"({"boards": ["x"]})", R"(invalid type: string "x", expected struct Board)"},
      {R"({"boards": [null]})", "invalid type: null, expected struct Board"},
      {R"({"boards": [true]})", "invalid type: boolean `true`, expected struct Board"},
      {R"({"boards": [1.5]})", "invalid type: floating point `1.5`, expected struct Board"},
      // The first bad element ends the reading.
      {R"({"boards": [["a", true], 7, ["b"]]})", "invalid type: integer `7`, expected struct Board"},
  };
  for (const auto& [args, error] : cases) {
    auto answer = call("boards_on_screen", json::parse(args));
    ASSERT_TRUE(answer.has_value()) << args;
    if (error.empty()) {
      ASSERT_TRUE(answer->has_value()) << args << ": " << answer->error();
      EXPECT_EQ(answer->value(), nullptr);
    } else {
      ASSERT_FALSE(answer->has_value()) << args;
      EXPECT_EQ(answer->error(), prefix + error) << args;
    }
  }
}

TEST(BoardReader, ReadsBothForms) {
  // Both forms give the same Board type, and an empty address is accepted.
  EXPECT_EQ(app::read_board(json::parse(R"(["https://a/", true])")).value(), (app::Board{"https://a/", true}));
  EXPECT_EQ(app::read_board(json::parse(R"({"allowed": false, "address": ""})")).value(), (app::Board{"", false}));
}

// No window `main` here, and no start URL in the managed state: the flow has to stop before it
// looks for one, and the call is still answered null.
TEST_F(Commands, RetryWithoutWindowMainAnswersNull) {
  // The outer optional holds the answer and the inner expected holds its success value, which must
  // be JSON null.
  auto answer = call("retry");
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, json(nullptr));
}

}  // namespace
