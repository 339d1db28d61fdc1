// Sets the process's umask for the life of a scope: restored on every way out, a failed
// assertion's early return included, so that later tests see the umask they started with.
#pragma once

#include <sys/stat.h>

namespace test_support {

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t previous_;
};

}  // namespace test_support
