/*
 * Tests read_bridge_request, which takes a request's URI, method, optional origin and body. It
 * gives either a call (command name, parsed JSON arguments and origin) or a single error text. The
 * first test fixes the exact text of each refusal; the second shows what an accepted request
 * holds.
 */
#include "shell/ipc/request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The origin passed on calls that are meant to get past the origin check.
constexpr std::string_view kOrigin = "https://velarind.app";

// One row of the refusal table. An absent origin stands for a call with no origin at all, which is
// distinct from an empty one, though both are refused with the same text.
struct Case {
  std::string name;
  std::string uri;
  std::string method;
  std::optional<std::string> origin;
  std::string body;
  std::string error;  // empty: read
};

TEST(BridgeRequest, RefusesMalformedRequests) {
  const std::string good = "velarind-ipc://localhost/retry";
  // The rows show the checks. The method must be POST, and the origin must be present and
  // non-empty. The address must use the command scheme with host localhost and must name a
  // command. The body must be one complete JSON value in valid UTF-8, no larger than
  // kMaxArgumentBytes.
  const Case cases[] = {
      {"get", good, "GET", std::string(kOrigin), "{}", "the command bridge takes POST requests only"},
      {"no origin", good, "POST", std::nullopt, "{}", "the call has no origin"},
      {"empty origin", good, "POST", std::string(), "{}", "the call has no origin"},
      {"other scheme", "velarind://localhost/retry", "POST", std::string(kOrigin), "{}", "not a command address"},
      {"other host", "velarind-ipc://evil/retry", "POST", std::string(kOrigin), "{}", "not a command address"},
      {"not a URL", "::", "POST", std::string(kOrigin), "{}", "not a command address"},
      {"no name", "velarind-ipc://localhost/", "POST", std::string(kOrigin), "{}", "the call names no command"},
      {"empty body", good, "POST", std::string(kOrigin), "", "the arguments are not JSON"},
      {"bad JSON", good, "POST", std::string(kOrigin), "{\"a\":", "the arguments are not JSON"},
      {"trailing garbage", good, "POST", std::string(kOrigin), "{} x", "the arguments are not JSON"},
      {"invalid UTF-8", good, "POST", std::string(kOrigin), "\"\xff\"", "the arguments are not JSON"},
      {"too large", good, "POST", std::string(kOrigin), std::string(shell::kMaxArgumentBytes + 1, ' '),
       "the arguments are larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    // The optional string becomes an optional view that borrows from the row, and the row outlives
    // the call.
    std::optional<std::string_view> origin;
    if (c.origin) origin = *c.origin;
    auto read = shell::read_bridge_request(c.uri, c.method, origin, c.body);
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
}

TEST(BridgeRequest, ReadsNameArgumentsAndOrigin) {
  // The command name is percent-decoded from the path: %3A gives ':' and %7C gives '|'.
  auto read = shell::read_bridge_request("velarind-ipc://localhost/core%3Aapp%7Cversion", "POST",
                                         std::string_view("velarind://localhost"), R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->command, "core:app|version");
  EXPECT_EQ(read->origin, "velarind://localhost");
  // A key given twice keeps its last value; keys are held in byte order.
  EXPECT_EQ(read->args, nlohmann::json::parse(R"({"a":2,"b":3})"));
  EXPECT_EQ(read->args.begin().key(), "a");

  // The name arrives byte for byte: case, spaces and non-ASCII are kept.
  auto spaced = shell::read_bridge_request("velarind-ipc://localhost/Retry%20", "POST", kOrigin, "null");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->command, "Retry ");
  EXPECT_TRUE(spaced->args.is_null());

  // kMaxArgumentBytes − 2 spaces plus "{}" make exactly kMaxArgumentBytes bytes. This is accepted,
  // so the limit is inclusive, and the "too large" row above is one byte over it.
  auto largest = shell::read_bridge_request("velarind-ipc://localhost/x", "POST", kOrigin,
                                            std::string(shell::kMaxArgumentBytes - 2, ' ') + "{}");
  EXPECT_TRUE(largest.has_value());
}

}  // namespace
