// URL parsing, with and without a base, and the two changes the program makes to a parsed URL.
// Input: text NUL base NUL pathname NUL form-encoded pairs to append.
//
// Property: a URL's href is its identity. Parsing the href again gives the same href and an
// equal value; the value catches what the text alone misses, such as a path starting with an
// empty segment that must keep its "/." guard so that it does not turn into a host.

#include "base/url/form.h"
#include "base/url/url.h"
#include "fuzz/fuzz.h"

namespace {

void check_href_round_trip(const url::Url& value) {
  const std::string href = value.href();
  const auto again = url::Url::parse(href);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href() == href);
  FUZZ_CHECK(*again == value);
  FUZZ_CHECK(href.starts_with(value.protocol()));
  FUZZ_CHECK(href.ends_with(value.hash()));
  FUZZ_CHECK(value.protocol() == std::string(value.scheme()) + ":");
  FUZZ_CHECK(!value.has_opaque_path() || !value.has_host());
  const std::string origin = value.origin();
  FUZZ_CHECK(!origin.empty());
}

void exercise(url::Url value, std::string_view pathname, std::string_view pairs) {
  check_href_round_trip(value);
  const bool opaque = value.has_opaque_path();
  const std::string before = value.href();
  value.set_pathname(pathname);
  if (opaque) FUZZ_CHECK(value.href() == before);
  check_href_round_trip(value);
  const auto fragment = value.fragment();
  value.append_query_pairs(url::form_urlencoded_parse(pairs));
  FUZZ_CHECK(value.fragment() == fragment);
  check_href_round_trip(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::text_of(data, size), 4);
  const std::string_view input = fuzz::part(parts, 0);
  const std::string_view pathname = fuzz::part(parts, 2);
  const std::string_view pairs = fuzz::part(parts, 3);

  if (auto alone = url::Url::parse(input)) exercise(std::move(*alone), pathname, pairs);
  if (parts.size() < 2) return 0;
  const auto base = url::Url::parse(parts[1]);
  if (!base) return 0;
  exercise(*base, pathname, pairs);
  if (auto resolved = url::Url::parse(input, &*base)) exercise(std::move(*resolved), pathname, pairs);
  return 0;
}
