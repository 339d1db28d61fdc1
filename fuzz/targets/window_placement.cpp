// Where a window opens from its saved geometry, given the monitors.
//
// The input is read as little-endian 32-bit words (missing bytes are zero): the minimum size,
// the saved width, height, x and y, then the number of monitors (0 to 4) and eight words for
// each: its area and its work area, each as x, y, width and height. Every word is brought into
// the range its value can have: a saved geometry as the state file's reader accepts it, monitors
// as a display reports them (any position, a size of at least one pixel).
//
// Properties, with "size" meaning the saved size raised to the minimum, which is what the window
// shows, and the monitor being the first whose area holds the saved corner, or the first one:
// - a position is given exactly when the saved corner lies on a monitor;
// - a size that fits the monitor's work area is restored as saved, at the saved position;
// - one that does not fit is reduced to the work area along each side, never below the
//   minimum, and a position lies wholly inside the work area, moved no further than needed;
//   along a side where the minimum itself is larger than the work area, the window is the
//   minimum and starts at the work area's start;
// - with no monitor at all the saved size is kept and no position given.

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz.h"
#include "shell/plugins/window_state/state_file.h"

namespace {

using namespace shell::window_state;

class Words {
 public:
  Words(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t next() {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i, ++at_) {
      if (at_ < size_) word |= static_cast<std::uint32_t>(data_[at_]) << (8 * i);
    }
    return word;
  }
  int in(long long low, long long high) {
    return static_cast<int>(low + static_cast<long long>(next() % static_cast<std::uint64_t>(high - low + 1)));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr long long kSavedExtent = 100000;  // the state file's bounds
constexpr long long kScreen = 1 << 24;

Rect rect(Words& words) {
  const int x = words.in(-kScreen, kScreen);
  const int y = words.in(-kScreen, kScreen);
  return {x, y, words.in(1, kScreen), words.in(1, kScreen)};
}

bool holds(const Rect& r, long long x, long long y) {
  return x >= r.x && x < static_cast<long long>(r.x) + r.width && y >= r.y && y < static_cast<long long>(r.y) + r.height;
}

// One side of a window that did not fit: its extent and, when it has a position, its start.
void check_side(int extent, const int* start, int saved_start, int wanted, int minimum, int area_start,
                int area_extent) {
  const long long area_end = static_cast<long long>(area_start) + area_extent;
  if (minimum > area_extent) {
    FUZZ_CHECK(extent == minimum);
    FUZZ_CHECK(start == nullptr || *start == area_start);
    return;
  }
  FUZZ_CHECK(extent == std::min(wanted, area_extent));
  if (start == nullptr) return;
  const long long end = static_cast<long long>(*start) + extent;
  FUZZ_CHECK(*start >= area_start && end <= area_end);
  if (saved_start >= area_start && saved_start + static_cast<long long>(extent) <= area_end) {
    FUZZ_CHECK(*start == saved_start);
  } else if (saved_start < area_start) {
    FUZZ_CHECK(*start == area_start);
  } else {
    FUZZ_CHECK(end == area_end);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Words words(data, size);
  const Size minimum{words.in(0, 1 << 16), words.in(0, 1 << 16)};
  Geometry saved;
  saved.width = words.in(1, kSavedExtent);
  saved.height = words.in(1, kSavedExtent);
  saved.x = words.in(-kSavedExtent, kSavedExtent);
  saved.y = words.in(-kSavedExtent, kSavedExtent);
  saved.maximized = (words.next() & 1) != 0;
  std::vector<Monitor> monitors(static_cast<std::size_t>(words.in(0, 4)));
  for (Monitor& monitor : monitors) {
    monitor.area = rect(words);
    monitor.workarea = rect(words);
  }

  const Placement placement = place_window(saved, monitors, minimum);
  FUZZ_CHECK(placement.maximized == saved.maximized);
  const auto on = std::ranges::find_if(monitors, [&](const Monitor& m) { return holds(m.area, saved.x, saved.y); });
  FUZZ_CHECK(placement.position.has_value() == (on != monitors.end()));
  if (monitors.empty()) {
    FUZZ_CHECK(placement.width == saved.width && placement.height == saved.height);
    return 0;
  }
  const Rect& work = (on != monitors.end() ? *on : monitors.front()).workarea;
  const int width = std::max(saved.width, minimum.width);
  const int height = std::max(saved.height, minimum.height);
  if (width <= work.width && height <= work.height) {
    FUZZ_CHECK(placement.width == width && placement.height == height);
    FUZZ_CHECK(!placement.position || *placement.position == (Point{saved.x, saved.y}));
    return 0;
  }
  const Point* at = placement.position ? &*placement.position : nullptr;
  check_side(placement.width, at ? &at->x : nullptr, saved.x, width, minimum.width, work.x, work.width);
  check_side(placement.height, at ? &at->y : nullptr, saved.y, height, minimum.height, work.y, work.height);
  return 0;
}
