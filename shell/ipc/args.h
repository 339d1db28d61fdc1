// The shell's argument readers: taking a command's named arguments from the JSON value a page
// sent, and the texts that say why one could not be taken.
//
// A reason says what was wrong with the value, e.g. "invalid type: integer `5`, expected a
// string"; argument_error() puts it in the rejection text that also names the argument and
// the command. Readers only read: they never change the arguments.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

// "invalid args `<argument>` for command `<command>`: <reason>"
[[nodiscard]] std::string argument_error(std::string_view command, std::string_view argument,
                                         std::string_view reason);

// What a JSON value is, for reasons: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe_json(const nlohmann::json& value);

// "invalid type: <describe_json(found)>, expected <expected>"
[[nodiscard]] std::string invalid_type(const nlohmann::json& found, std::string_view expected);
// "invalid length <length>, expected <expected>"
[[nodiscard]] std::string invalid_length(std::size_t length, std::string_view expected);
// "missing field `<field>`"
[[nodiscard]] std::string missing_field(std::string_view field);

// The value of argument `name`, or none when `args` is not an object or has no such key.
[[nodiscard]] const nlohmann::json* find_argument(const nlohmann::json& args, std::string_view name);

// Optional text: a missing key and null give none; a string gives its text (also when empty);
// anything else is an invalid type. The error is the reason.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_optional_text(const nlohmann::json& args,
                                                                                        std::string_view name);

// Required text: the key must be there and hold a string. The error is the reason.
[[nodiscard]] std::expected<std::string, std::string> read_required_text(const nlohmann::json& args,
                                                                         std::string_view name);

}  // namespace shell
