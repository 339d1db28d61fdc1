// Semantic versions: parsing, printing and ordering. Input: up to three texts cut at NUL.
//
// Properties: what parses prints back to the same text and parses to an equal value; the
// ordering agrees with ==, is antisymmetric and is transitive.

#include "base/semver/semver.h"
#include "fuzz/fuzz.h"

#include <compare>
#include <vector>

namespace {

std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<semver::Version> versions;
  for (const std::string_view text : fuzz::split(fuzz::text_of(data, size), 3)) {
    auto version = semver::parse(text);
    if (!version) continue;
    const std::string printed = semver::to_string(*version);
    FUZZ_CHECK(printed == text);
    FUZZ_CHECK(semver::parse(printed) == *version);
    versions.push_back(std::move(*version));
  }
  for (const auto& a : versions) {
    FUZZ_CHECK((a <=> a) == std::strong_ordering::equal);
    for (const auto& b : versions) {
      const auto ab = a <=> b;
      FUZZ_CHECK((b <=> a) == reversed(ab));
      FUZZ_CHECK((ab == std::strong_ordering::equal) == (a == b));
      for (const auto& c : versions) {
        if (ab <= 0 && (b <=> c) <= 0) FUZZ_CHECK((a <=> c) <= 0);
        if (ab < 0 && (b <=> c) < 0) FUZZ_CHECK((a <=> c) < 0);
      }
    }
  }
  return 0;
}
