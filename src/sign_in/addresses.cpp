#include "src/sign_in/addresses.h"

#include <sodium.h>

#include <vector>

#include "base/url/form.h"

namespace sign_in {

url::Url start_address(url::Url start, std::string_view challenge, std::uint16_t port,
                       const std::optional<std::string>& locale, const std::optional<std::string>& provider) {
  std::vector<url::FormPair> pairs = {
      {"challenge", std::string(challenge)},
      {"port", std::to_string(port)},
      {"locale", locale.value_or("en-US")},
  };
  // Only this exact provider is passed on; any other value is left out without complaint.
  if (provider == "apple") pairs.emplace_back("provider", "apple");
  start.set_pathname("/api/auth/desktop/start");
  start.append_query_pairs(pairs);
  return start;
}

url::Url redeem_address(url::Url start, std::string_view code, std::string_view verifier,
                        const std::optional<std::string>& next) {
  std::vector<url::FormPair> pairs = {
      {"code", std::string(code)},
      {"verifier", std::string(verifier)},
  };
  if (next) pairs.emplace_back("next", *next);
  start.set_pathname("/api/auth/desktop/redeem");
  start.append_query_pairs(pairs);
  // The copy of the verifier made for the serializer is not needed any more.
  sodium_memzero(pairs[1].second.data(), pairs[1].second.size());
  return start;
}

}  // namespace sign_in
