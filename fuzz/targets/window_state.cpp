// The window-state file's reader.
//
// Property: a state that reads is written back as a text that reads to the same state.

#include "fuzz/fuzz.h"
#include "shell/plugins/window_state/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto state = shell::window_state::parse_state(fuzz::text_of(data, size));
  if (!state) return 0;
  const std::string text = shell::window_state::serialize_state(*state);
  FUZZ_CHECK(shell::window_state::parse_state(text) == state);
  return 0;
}
