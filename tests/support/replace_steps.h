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
// static. One record at a time lives in a test: it starts the records empty with its target and
// empties them again when it goes, so that a test run again (--gtest_repeat) or another test of
// the same process starts from nothing.
class ReplaceStepRecord {
 public:
  static inline std::vector<posix::ReplaceStep> steps;
  static inline std::vector<std::string> contents;  // the target's, after each step
  static inline std::vector<bool> temp_locked;
  static inline std::filesystem::path target;

  explicit ReplaceStepRecord(std::filesystem::path watched) {
    clear();
    target = std::move(watched);
  }
  ~ReplaceStepRecord() { clear(); }
  ReplaceStepRecord(const ReplaceStepRecord&) = delete;
  ReplaceStepRecord& operator=(const ReplaceStepRecord&) = delete;

  static void after(posix::ReplaceStep step, const std::filesystem::path& temp) {
    steps.push_back(step);
    std::ifstream in(target, std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    temp_locked.push_back(locked_by_someone(temp));
  }

 private:
  static void clear() {
    steps.clear();
    contents.clear();
    temp_locked.clear();
    target.clear();
  }
};

}  // namespace test_support
