// The arguments this process was started with, as the kernel keeps them.
//
// Thread-safety: no shared state; callable from any thread.
#pragma once

#include <string>
#include <vector>

namespace posix {

// argv as given to execve, argv[0] included, read from /proc/self/cmdline. When the program was
// started through the dynamic loader ("ld.so program args"), the loader and its own options come
// first: the kernel keeps what it was given, whatever the loader hands on to the program.
[[nodiscard]] std::vector<std::string> own_arguments();

}  // namespace posix
