// The command bridge's request reader, the shell's argument readers and the Board reader of
// boards_on_screen. Input: request address NUL Origin header NUL body (the header is absent
// when the input has no second part).
//
// Properties: only a POST to the command address with an origin and a JSON body is read, and
// then the name is the decoded path and the origin the header as sent. The text readers agree
// with each other and with find_argument. The Board reader reads a list whose elements all
// read as exactly those elements, refuses any other with its first failing element's error,
// and a Board written back in either form reads the same.

#include "base/url/percent.h"
#include "base/url/url.h"
#include "fuzz/fuzz.h"
#include "shell/ipc/args.h"
#include "shell/ipc/request.h"
#include "src/main/board.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

void check_text_readers(const nlohmann::json& args, std::string_view name) {
  const nlohmann::json* found = shell::find_argument(args, name);
  const auto optional = shell::read_optional_text(args, name);
  const auto required = shell::read_required_text(args, name);
  if (found == nullptr) {
    FUZZ_CHECK(optional && !*optional);
    FUZZ_CHECK(!required);
  } else if (found->is_string()) {
    FUZZ_CHECK(optional && *optional == found->get<std::string>());
    FUZZ_CHECK(required && *required == found->get<std::string>());
  } else if (found->is_null()) {
    FUZZ_CHECK(optional && !*optional);
    FUZZ_CHECK(!required && required.error() == shell::invalid_type(*found, "a string"));
  } else {
    FUZZ_CHECK(!optional && optional.error() == shell::invalid_type(*found, "a string"));
    FUZZ_CHECK(!required && required.error() == optional.error());
  }
  const std::string error = shell::argument_error("sign_in", name, "why");
  FUZZ_CHECK(error == "invalid args `" + std::string(name) + "` for command `sign_in`: why");
}

void check_boards(const nlohmann::json& value) {
  const auto boards = app::read_boards(value);
  if (!value.is_array()) {
    FUZZ_CHECK(!boards);
    return;
  }
  // The list reads only when every element does, and then as those elements in order; an
  // element that does not read refuses the whole list with its own error, even after good ones.
  std::vector<app::Board> read;
  for (const auto& element : value) {
    const auto board = app::read_board(element);
    if (!board) {
      FUZZ_CHECK(!boards && boards.error() == board.error());
      return;
    }
    const nlohmann::json as_object = {{"address", board->address}, {"allowed", board->allowed}};
    const nlohmann::json as_list = nlohmann::json::array({board->address, board->allowed});
    FUZZ_CHECK(app::read_board(as_object) == *board);
    FUZZ_CHECK(app::read_board(as_list) == *board);
    read.push_back(*board);
  }
  FUZZ_CHECK(boards && *boards == read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::text_of(data, size), 3);
  const std::string_view uri = fuzz::part(parts, 0);
  std::optional<std::string_view> origin;
  if (parts.size() > 1) origin = parts[1];
  const std::string_view body = fuzz::part(parts, 2);

  FUZZ_CHECK(!shell::read_bridge_request(uri, "GET", origin, body));
  const auto request = shell::read_bridge_request(uri, "POST", origin, body);
  if (!request) return 0;
  FUZZ_CHECK(origin && !origin->empty() && request->origin == *origin);
  FUZZ_CHECK(!request->command.empty());
  const auto address = url::Url::parse(uri);
  FUZZ_CHECK(address && address->hostname() == "localhost");
  FUZZ_CHECK(request->command == url::percent_decode(address->pathname().substr(1)));
  FUZZ_CHECK(!request->args.is_discarded());
  (void)shell::describe_json(request->args);

  for (const std::string_view name : {"url", "next", "locale", "provider", "boards", ""}) {
    check_text_readers(request->args, name);
  }
  if (const nlohmann::json* boards = shell::find_argument(request->args, "boards")) check_boards(*boards);
  check_boards(request->args);
  (void)app::read_board(request->args);
  return 0;
}
