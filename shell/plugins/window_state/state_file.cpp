#include "shell/plugins/window_state/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/posix/temp_file.h"
#include "base/posix/unique_fd.h"
#include "shell/window/private_folder.h"

namespace shell::window_state {

namespace {

// Generous bounds: anything outside is not a geometry this program wrote.
constexpr long long kMaxExtent = 100000;
// Far more than the state of any number of windows this program writes.
constexpr std::size_t kMaxFileSize = 1 << 20;

std::optional<int> read_int(const nlohmann::json& object, const char* key, long long low, long long high) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const long long value = it->get<long long>();
  if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(high)) {
    return std::nullopt;
  }
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<Geometry> read_geometry(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  auto width = read_int(object, "width", 1, kMaxExtent);
  auto height = read_int(object, "height", 1, kMaxExtent);
  auto x = read_int(object, "x", -kMaxExtent, kMaxExtent);
  auto y = read_int(object, "y", -kMaxExtent, kMaxExtent);
  auto maximized = object.find("maximized");
  if (!width || !height || !x || !y || maximized == object.end() || !maximized->is_boolean()) return std::nullopt;
  return Geometry{*width, *height, *x, *y, maximized->get<bool>()};
}

long long right(const Rect& r) noexcept { return static_cast<long long>(r.x) + r.width; }
long long bottom(const Rect& r) noexcept { return static_cast<long long>(r.y) + r.height; }

long long overlap(const Rect& a, const Rect& b) noexcept {
  const long long width = std::min(right(a), right(b)) - std::max<long long>(a.x, b.x);
  const long long height = std::min(bottom(a), bottom(b)) - std::max<long long>(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

// Whether every pixel of `r` lies on one of the work areas. The edges of all of them cut `r`
// into cells, each of which lies wholly on a work area or wholly off all of them.
bool covered(const Rect& r, std::span<const Monitor> monitors) {
  std::vector<long long> xs{r.x, right(r)};
  std::vector<long long> ys{r.y, bottom(r)};
  for (const Monitor& m : monitors) {
    for (long long x : {static_cast<long long>(m.workarea.x), right(m.workarea)}) {
      if (x > r.x && x < right(r)) xs.push_back(x);
    }
    for (long long y : {static_cast<long long>(m.workarea.y), bottom(m.workarea)}) {
      if (y > r.y && y < bottom(r)) ys.push_back(y);
    }
  }
  std::ranges::sort(xs);
  std::ranges::sort(ys);
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1]) continue;
      const bool on = std::ranges::any_of(monitors, [&](const Monitor& m) {
        return xs[i] >= m.workarea.x && xs[i + 1] <= right(m.workarea) && ys[j] >= m.workarea.y &&
               ys[j + 1] <= bottom(m.workarea);
      });
      if (!on) return false;
    }
  }
  return true;
}

// The start that puts `extent` inside the area along one side, moving it no further than needed;
// the area's start when the extent is larger than the area.
int move_inside(int start, int extent, int area_start, int area_extent) noexcept {
  const long long last = static_cast<long long>(area_start) + area_extent - extent;
  return static_cast<int>(std::max<long long>(area_start, std::min<long long>(start, last)));
}

}  // namespace

std::optional<StateMap> parse_state(std::string_view text) {
  const auto root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  StateMap state;
  for (const auto& [label, value] : root.items()) {
    auto geometry = read_geometry(value);
    if (!geometry) return std::nullopt;
    state.emplace(label, *geometry);
  }
  return state;
}

std::string serialize_state(const StateMap& state) {
  nlohmann::json root = nlohmann::json::object();
  for (const auto& [label, g] : state) {
    root[label] = {{"width", g.width}, {"height", g.height}, {"x", g.x}, {"y", g.y}, {"maximized", g.maximized}};
  }
  return root.dump();
}

Placement place_window(const Geometry& saved, std::span<const Monitor> monitors, Size minimum) noexcept {
  Placement placement{saved.width, saved.height, std::nullopt, saved.maximized};
  if (monitors.empty()) return placement;
  // The window is never smaller than its minimum, so that is the size that has to fit.
  placement.width = std::max(saved.width, minimum.width);
  placement.height = std::max(saved.height, minimum.height);
  const Rect window{saved.x, saved.y, placement.width, placement.height};
  placement.position = Point{saved.x, saved.y};
  if (covered(window, monitors)) return placement;

  const Monitor* monitor = &monitors.front();
  long long most = 0;
  for (const Monitor& m : monitors) {
    if (const long long shared = overlap(window, m.area); shared > most) {
      most = shared;
      monitor = &m;
    }
  }
  const Rect& work = monitor->workarea;
  placement.width = std::max(minimum.width, std::min(placement.width, work.width));
  placement.height = std::max(minimum.height, std::min(placement.height, work.height));
  placement.position->x = move_inside(saved.x, placement.width, work.x, work.width);
  placement.position->y = move_inside(saved.y, placement.height, work.y, work.height);
  return placement;
}

std::optional<StateMap> read_state_file(const std::filesystem::path& path) {
  // Only a regular file is read. Anything else at the path is no state, at once: opening a named
  // pipe waits for a writer that never comes, and a device may never end. The path is looked at
  // before it is opened, so that no device is even opened, and the opened file is looked at
  // again, since the path may have changed in between; opening without blocking keeps a pipe put
  // there meanwhile from stalling the open. Plain reads: a stream would throw on a folder or a
  // read error, and this must never fail louder than "no state".
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size > static_cast<off_t>(kMaxFileSize)) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxFileSize) return std::nullopt;  // grew while being read
  }
  return parse_state(text);
}

std::expected<void, std::string> write_state_file(const std::filesystem::path& path, const StateMap& state) {
  // The folder is the per-user data folder, which may have gone during the run: it comes back as
  // private as start-up makes it. One that cannot be made private was reported at start-up; the
  // file is the user's alone (0600) and holds only where windows were.
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    if (auto prepared = detail::prepare_private_folder(folder); !prepared) return std::unexpected(prepared.error());
  }
  const std::string stem = path.filename().string() + ".";
  const std::string text = serialize_state(state);
  return posix::replace_file(path, std::as_bytes(std::span(text)), {.temp_stem = stem, .mode = 0600});
}

}  // namespace shell::window_state
