// Watching a file being replaced step by step (posix::replace_file and the updater's install,
// which uses it): at each step, what the target holds and whether the temporary is locked.
#pragma once

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/posix/temp_file.h"
#include "base/posix/unique_fd.h"

namespace test_support {

// Whether another open file description holds a lock on the file at `path`.
inline bool locked_by_someone(const std::filesystem::path& path) {
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// A step callback records into these; a plain function pointer carries no state, so they are
// static. Set `target` and clear nothing: each test process records one replacement.
struct ReplaceStepRecord {
  static inline std::vector<posix::ReplaceStep> steps;
  static inline std::vector<std::string> contents;  // the target's, after each step
  static inline std::vector<bool> temp_locked;
  static inline std::filesystem::path target;

  static void after(posix::ReplaceStep step, const std::filesystem::path& temp) {
    steps.push_back(step);
    std::ifstream in(target, std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    temp_locked.push_back(locked_by_someone(temp));
  }
};

}  // namespace test_support
