#pragma once
// The window-state file: the last size, position and maximized state of each window by label,
// as JSON, for example {"main":{"width":1280,"height":820,"x":40,"y":30,"maximized":false}}.
// Pure functions, callable from any thread.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell::window_state {

inline constexpr std::string_view kFileName = ".window-state.json";

struct Geometry {
  int width = 0;   // inner size, logical pixels
  int height = 0;
  int x = 0;       // position, logical pixels
  int y = 0;
  bool maximized = false;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

using StateMap = std::map<std::string, Geometry, std::less<>>;

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// None when the text is not a state file of this form (a corrupt file counts as no file).
[[nodiscard]] std::optional<StateMap> parse_state(std::string_view text);
[[nodiscard]] std::string serialize_state(const StateMap& state);

// True when the point lies on one of the monitors.
[[nodiscard]] bool position_on_monitor(int x, int y, std::span<const Rect> monitors) noexcept;

// None when the file is missing, unreadable or corrupt.
[[nodiscard]] std::optional<StateMap> read_state_file(const std::filesystem::path& path);
// Writes a temporary file beside `path`, flushes it and renames it over `path`, so a reader sees
// the old or the new file, never a part of one.
[[nodiscard]] std::expected<void, std::string> write_state_file(const std::filesystem::path& path,
                                                                const StateMap& state);

}  // namespace shell::window_state
