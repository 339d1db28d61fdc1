#include "shell/plugins/window_state/state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/posix/unique_fd.h"

namespace shell::window_state {

namespace {

// Generous bounds: anything outside is not a geometry this program wrote.
constexpr long long kMaxExtent = 100000;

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

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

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

bool position_on_monitor(int x, int y, std::span<const Rect> monitors) noexcept {
  for (const Rect& m : monitors) {
    const long long right = static_cast<long long>(m.x) + m.width;
    const long long bottom = static_cast<long long>(m.y) + m.height;
    if (x >= m.x && x < right && y >= m.y && y < bottom) return true;
  }
  return false;
}

std::optional<StateMap> read_state_file(const std::filesystem::path& path) {
  // Plain reads: a stream would throw on a folder or a read error, and this must never fail
  // louder than "no state".
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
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
    if (text.size() > (1u << 20)) return std::nullopt;  // not a file this program wrote
  }
  return parse_state(text);
}

std::expected<void, std::string> write_state_file(const std::filesystem::path& path, const StateMap& state) {
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) return std::unexpected("cannot create " + path.parent_path().string() + ": " + error.message());

  std::string temp_name = path.string() + ".XXXXXX";
  posix::UniqueFd fd(::mkstemp(temp_name.data()));
  if (fd.get() < 0) return std::unexpected(errno_text("cannot create a temporary file"));
  bool renamed = false;
  struct RemoveTemp {
    const std::string& name;
    const bool& renamed;
    ~RemoveTemp() {
      if (!renamed) ::unlink(name.c_str());
    }
  } remove_temp{temp_name, renamed};

  const std::string text = serialize_state(state);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text("cannot write the window state"));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(errno_text("cannot flush the window state"));
  if (::close(fd.release()) != 0) return std::unexpected(errno_text("cannot close the window state"));
  if (::rename(temp_name.c_str(), path.c_str()) != 0) return std::unexpected(errno_text("cannot replace the window state"));
  renamed = true;
  return {};
}

}  // namespace shell::window_state
