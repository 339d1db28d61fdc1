// Where a window opens from its saved geometry, given the monitors.
//
// The input is read as little-endian 32-bit words (missing bytes are zero): the minimum size,
// the saved width, height, x and y, then the number of monitors (0 to 4) and eight words for
// each: its area and its work area, each as x, y, width and height. Every word is brought into
// the range its value can have: a saved geometry as the state file's reader accepts it, monitors
// as a display reports them (any position, a size of at least one pixel).
//
// Properties, with "size" meaning the saved size raised to the minimum, which is what the window
// shows, and "on the work areas" meaning every pixel of the rectangle lies on some monitor's
// work area (judged here by sweeping across the rectangle, column band by column band):
// - with no monitor at all the saved size is kept and no position given;
// - otherwise a position is always given, and a saved rectangle of that size on the work areas
//   is restored exactly;
// - any other lies wholly inside the work area of one monitor: the one whose area it overlaps
//   most (the first of equals), or the first (the primary) when it overlaps none. Along each
//   side its extent is the size reduced to the work area's, never below the minimum, and it is
//   moved no further than needed to lie inside; along a side where the minimum itself is larger
//   than the work area, it is the minimum and starts at the work area's start.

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

long long right(const Rect& r) { return static_cast<long long>(r.x) + r.width; }
long long bottom(const Rect& r) { return static_cast<long long>(r.y) + r.height; }

long long overlap(const Rect& a, const Rect& b) {
  const long long width = std::min(right(a), right(b)) - std::max<long long>(a.x, b.x);
  const long long height = std::min(bottom(a), bottom(b)) - std::max<long long>(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

// Every column band of `r` between two work-area edges is covered from top to bottom by the
// work areas that span the whole band: merged in order of their tops, they leave no gap.
bool on_work_areas(const Rect& r, const std::vector<Monitor>& monitors) {
  std::vector<long long> edges{r.x, right(r)};
  for (const Monitor& m : monitors) {
    for (long long x : {static_cast<long long>(m.workarea.x), right(m.workarea)}) {
      if (x > r.x && x < right(r)) edges.push_back(x);
    }
  }
  std::ranges::sort(edges);
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    if (edges[i] == edges[i + 1]) continue;
    std::vector<std::pair<long long, long long>> spans;
    for (const Monitor& m : monitors) {
      if (m.workarea.x <= edges[i] && right(m.workarea) >= edges[i + 1]) spans.emplace_back(m.workarea.y, bottom(m.workarea));
    }
    std::ranges::sort(spans);
    long long reached = r.y;
    for (const auto& [top, end] : spans) {
      if (top > reached) break;
      reached = std::max(reached, end);
    }
    if (reached < bottom(r)) return false;
  }
  return true;
}

// One side of a window that was fitted to a work area: its extent and its start.
void check_side(int extent, int start, int saved_start, int wanted, int minimum, int area_start, int area_extent) {
  const long long area_end = static_cast<long long>(area_start) + area_extent;
  if (minimum > area_extent) {
    FUZZ_CHECK(extent == minimum && start == area_start);
    return;
  }
  FUZZ_CHECK(extent == std::min(wanted, area_extent));
  const long long end = static_cast<long long>(start) + extent;
  FUZZ_CHECK(start >= area_start && end <= area_end);
  if (saved_start >= area_start && saved_start + static_cast<long long>(extent) <= area_end) {
    FUZZ_CHECK(start == saved_start);
  } else if (saved_start < area_start) {
    FUZZ_CHECK(start == area_start);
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
  if (monitors.empty()) {
    FUZZ_CHECK(placement.width == saved.width && placement.height == saved.height && !placement.position);
    return 0;
  }
  FUZZ_CHECK(placement.position.has_value());
  const int width = std::max(saved.width, minimum.width);
  const int height = std::max(saved.height, minimum.height);
  const Rect window{saved.x, saved.y, width, height};
  if (on_work_areas(window, monitors)) {
    FUZZ_CHECK(placement == (Placement{width, height, Point{saved.x, saved.y}, saved.maximized}));
    return 0;
  }
  const Monitor* monitor = &monitors.front();
  for (const Monitor& m : monitors) {
    if (overlap(window, m.area) > overlap(window, monitor->area)) monitor = &m;
  }
  const Rect& work = monitor->workarea;
  const Point& at = *placement.position;
  check_side(placement.width, at.x, saved.x, width, minimum.width, work.x, work.width);
  check_side(placement.height, at.y, saved.y, height, minimum.height, work.y, work.height);
  return 0;
}
