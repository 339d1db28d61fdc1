/*
 * Reads Board values from JSON command arguments. A board is accepted either as an object with
 * "address" and "allowed", or as a two-element array holding the same values in that order.
 * read_boards reads a JSON array of them. Errors are texts made by the shell's ipc argument
 * helpers, and the first fault ends the read.
 */
#include "src/main/board.h"

#include <optional>

#include "shell/ipc/args.h"

namespace app {

namespace {

constexpr std::string_view kStruct = "struct Board";
constexpr std::string_view kTuple = "struct Board with 2 elements";

std::expected<Board, std::string> read_object(const nlohmann::json& object) {
  std::optional<std::string> address;
  std::optional<bool> allowed;
  // The keys come in ascending byte order, which is the order in which faults are reported.
  for (const auto& [key, value] : object.items()) {
    // Keys other than these two are skipped without error.
    if (key == "address") {
      if (!value.is_string()) return std::unexpected(shell::invalid_type(value, "a string"));
      address = value.get<std::string>();
    } else if (key == "allowed") {
      if (!value.is_boolean()) return std::unexpected(shell::invalid_type(value, "a boolean"));
      allowed = value.get<bool>();
    }
  }
  // Presence is checked only after the loop, so a wrong-typed "address" is reported even when
  // "allowed" is missing.
  if (!address) return std::unexpected(shell::missing_field("address"));
  if (!allowed) return std::unexpected(shell::missing_field("allowed"));
  return Board{std::move(*address), *allowed};
}

std::expected<Board, std::string> read_list(const nlohmann::json& list) {
  // Length and type checks interleave in element order: [5] reports a wrong type rather than
  // length 1, ["x"] reports length 1, and ["x", true, 3] reports length 3.
  if (list.empty()) return std::unexpected(shell::invalid_length(0, kTuple));
  if (!list[0].is_string()) return std::unexpected(shell::invalid_type(list[0], "a string"));
  if (list.size() == 1) return std::unexpected(shell::invalid_length(1, kTuple));
  if (!list[1].is_boolean()) return std::unexpected(shell::invalid_type(list[1], "a boolean"));
  if (list.size() > 2) return std::unexpected(shell::invalid_length(list.size(), kTuple));
  return Board{list[0].get<std::string>(), list[1].get<bool>()};
}

}  // namespace

std::expected<Board, std::string> read_board(const nlohmann::json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_list(value);
  // Any other JSON value, e.g. a number or string, is reported as the wrong type, with "struct
  // Board" as what was expected.
  return std::unexpected(shell::invalid_type(value, kStruct));
}

std::expected<std::vector<Board>, std::string> read_boards(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(shell::invalid_type(value, "a sequence"));
  std::vector<Board> boards;
  boards.reserve(value.size());
  for (const auto& element : value) {
    auto board = read_board(element);
    // The first bad element ends the read; the error text does not say which element it was.
    if (!board) return std::unexpected(std::move(board.error()));
    boards.push_back(std::move(*board));
  }
  return boards;
}

}  // namespace app
