// `Board`: one entry of the `boards` argument of boards_on_screen, and its reader.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace app {

struct Board {
  std::string address;
  bool allowed = false;

  friend bool operator==(const Board&, const Board&) = default;
};

// Reads one Board from an object ({"address": text, "allowed": boolean}, other keys ignored)
// or from a two-element list [address, allowed]. The error is the reason, e.g.
// "missing field `allowed`" or "invalid length 1, expected struct Board with 2 elements".
[[nodiscard]] std::expected<Board, std::string> read_board(const nlohmann::json& value);

// Reads a list of Boards; the first element that cannot be read ends the reading.
[[nodiscard]] std::expected<std::vector<Board>, std::string> read_boards(const nlohmann::json& value);

}  // namespace app
