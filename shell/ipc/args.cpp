/*
 * Builds the rejection texts for command arguments and reads named text arguments out of the JSON
 * value a page sent. A reader looks its key up through find_argument. On a wrong type it returns a
 * reason built by invalid_type, which names the value through describe_json, and the caller then
 * wraps that reason with argument_error.
 */
#include "shell/ipc/args.h"

namespace shell {

std::string argument_error(std::string_view command, std::string_view argument, std::string_view reason) {
  std::string text = "invalid args `";
  text += argument;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::string describe_json(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  // Compact output; invalid UTF-8 inside a string is replaced instead of making dump throw.
  const auto dump = [&] { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return "boolean `" + dump() + "`";
    case Type::number_integer:
    case Type::number_unsigned: return "integer `" + dump() + "`";
    case Type::number_float: return "floating point `" + dump() + "`";
    // No backticks here, because the dump already quotes the text, giving string "x".
    case Type::string: return "string " + dump();
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "bytes";
    case Type::discarded: break;
  }
  // Reached only for a discarded value.
  return "nothing";
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  std::string text = "invalid type: " + describe_json(found) + ", expected ";
  text += expected;
  return text;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  std::string text = "invalid length " + std::to_string(length) + ", expected ";
  text += expected;
  return text;
}

std::string missing_field(std::string_view field) {
  std::string text = "missing field `";
  text += field;
  text += '`';
  return text;
}

const nlohmann::json* find_argument(const nlohmann::json& args, std::string_view name) {
  // When the whole argument value is an array or null, every key counts as absent.
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const nlohmann::json& args,
                                                                          std::string_view name) {
  const nlohmann::json* value = find_argument(args, name);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

std::expected<std::string, std::string> read_required_text(const nlohmann::json& args, std::string_view name) {
  const nlohmann::json* value = find_argument(args, name);
  if (value == nullptr) {
    std::string text = "missing required key `";
    text += name;
    text += '`';
    return std::unexpected(std::move(text));
  }
  // Unlike read_optional_text, null does not count as absent here: {"path": null} gives invalid
  // type: null, expected a string.
  if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
  return value->get<std::string>();
}

}  // namespace shell
