/*
 * Tests the JSON argument readers. read_optional_text and read_required_text take a parsed
 * argument value and a key, and give the string, nothing, or an error text. argument_error and
 * invalid_type build the messages carried by a refused call.
 */
#include "shell/ipc/args.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(ArgumentReaders, OptionalText) {
  struct Case {
    const char* args;
    std::optional<std::string> text;
    std::string error;
  };
  // A missing key, a null value and an argument value that is not an object all read as absent,
  // and keys are matched case-sensitively. Any other non-string value is an error naming its JSON
  // type; for numbers and booleans the value is also shown, in backticks.
  const Case cases[] = {
      {R"({})", std::nullopt, ""},
      {R"({"next": null})", std::nullopt, ""},
      {R"({"next": ""})", std::string(""), ""},
      {R"({"next": "/boards?x=1"})", std::string("/boards?x=1"), ""},
      {R"({"Next": "x"})", std::nullopt, ""},
      {R"([])", std::nullopt, ""},
      {R"(null)", std::nullopt, ""},
      {R"({"next": 5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"next": -5})", std::nullopt, "invalid type: integer `-5`, expected a string"},
      {R"({"next": 1.5})", std::nullopt, "invalid type: floating point `1.5`, expected a string"},
      {R"({"next": true})", std::nullopt, "invalid type: boolean `true`, expected a string"},
      {R"({"next": ["a"]})", std::nullopt, "invalid type: sequence, expected a string"},
      {R"({"next": {}})", std::nullopt, "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    auto read = shell::read_optional_text(json::parse(c.args), "next");
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << c.args << ": " << read.error();
      EXPECT_EQ(*read, c.text) << c.args;
    } else {
      ASSERT_FALSE(read.has_value()) << c.args;
      EXPECT_EQ(read.error(), c.error) << c.args;
    }
  }
}

TEST(ArgumentReaders, RequiredText) {
  // Unlike the optional reader, this one treats a missing key and a null as errors, while an empty
  // string is a valid value.
  EXPECT_EQ(shell::read_required_text(json::parse(R"({"url": "https://x/"})"), "url").value(), "https://x/");
  EXPECT_EQ(shell::read_required_text(json::parse(R"({"url": ""})"), "url").value(), "");
  EXPECT_EQ(shell::read_required_text(json::parse(R"({})"), "url").error(), "missing required key `url`");
  EXPECT_EQ(shell::read_required_text(json::parse(R"({"url": null})"), "url").error(),
            "invalid type: null, expected a string");
  EXPECT_EQ(shell::read_required_text(json::parse(R"({"url": "a\"b"})"), "url").value(), "a\"b");
}

TEST(ArgumentReaders, ErrorTextNamesArgumentCommandAndReason) {
  EXPECT_EQ(shell::argument_error("sign_in", "next", "invalid type: integer `5`, expected a string"),
            "invalid args `next` for command `sign_in`: invalid type: integer `5`, expected a string");
  // invalid_type prints a string value as JSON, with its quotes and escapes, and then the name of
  // the expected type.
  EXPECT_EQ(shell::invalid_type(json("a\"b"), "struct Board"), R"(invalid type: string "a\"b", expected struct Board)");
}

}  // namespace
