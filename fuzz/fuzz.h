// What every fuzz target shares: the entry point that libFuzzer (or the seed replay) calls,
// splitting one input into the several texts a parser takes, and a check that stops the run
// loudly in any build. assert() would vanish from the optimised build in which the seeds are
// replayed, so the targets never use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

[[noreturn]] inline void property_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::property_failed(#condition, __FILE__, __LINE__))

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first `most - 1` NUL bytes: at most `most` parts, the last of which
// keeps any later NUL bytes. NUL separates the parts because none of the texts fuzzed here
// needs one to reach its interesting paths, and seeds stay readable.
inline std::vector<std::string_view> split(std::string_view input, std::size_t most) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < most) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.push_back(input);
  return parts;
}

// Part `i`, or the empty text when the input has fewer parts.
inline std::string_view part(const std::vector<std::string_view>& parts, std::size_t i) {
  return i < parts.size() ? parts[i] : std::string_view{};
}

}  // namespace fuzz
