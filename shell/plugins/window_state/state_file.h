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

struct Monitor {
  Rect area;      // the whole monitor, logical pixels
  Rect workarea;  // what is left for windows beside panels and docks
};

struct Size {
  int width = 0;
  int height = 0;
};

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// What a window is given of its saved geometry when it is built.
struct Placement {
  int width = 0;   // inner size, logical pixels
  int height = 0;
  std::optional<Point> position;  // none: the system places the window
  bool maximized = false;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// None when the text is not a state file of this form (a corrupt file counts as no file).
[[nodiscard]] std::optional<StateMap> parse_state(std::string_view text);
[[nodiscard]] std::string serialize_state(const StateMap& state);

// The geometry to give a window from its saved one, on `monitors`, the primary one first. A
// saved size below `minimum` counts as the minimum, which is what the window shows.
//
// A window whose every pixel lies on the monitors' work areas is restored exactly as saved. Its
// pixels may lie on several work areas: a window across two monitors side by side, with no gap
// between their work areas where it crosses, is on the work areas. Any other window (one partly
// or wholly off the work areas: its monitor gone, the layout changed, or nothing but a corner
// left on a monitor) is fitted to the work area of the monitor whose area it overlaps most, or
// of the primary monitor when it overlaps none: each side is reduced to the work area's (never
// below the minimum), and the window is moved, no further than needed, to lie wholly inside the
// work area. Along a side where the minimum itself is larger than the work area, the window
// starts at the work area's start. Either way the position is given, since nothing else may
// correct it (a session without a window manager). With no monitor at all the saved size is
// kept and no position given.
[[nodiscard]] Placement place_window(const Geometry& saved, std::span<const Monitor> monitors,
                                     Size minimum) noexcept;

// None when the file is missing, unreadable or corrupt, when the path names anything but a
// regular file (a named pipe, a socket, a device, a folder), or when the file is larger than any
// state this program writes. Never waits on what is at the path.
[[nodiscard]] std::optional<StateMap> read_state_file(const std::filesystem::path& path);
// Replaces the file at `path` as `posix::replace_file` does, in a folder made private first as
// `detail::prepare_private_folder` makes it (a missing one is created 0700),
// with mode 0600, so a reader sees the old or the new file, never a part of one. The temporaries
// are named after the file, a "." and six letters and digits.
[[nodiscard]] std::expected<void, std::string> write_state_file(const std::filesystem::path& path,
                                                                const StateMap& state);

}  // namespace shell::window_state
