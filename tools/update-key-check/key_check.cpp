#include "tools/update-key-check/key_check.h"

#include "base/encoding/base64.h"
#include "base/minisign/minisign.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace update_key {
namespace {

constexpr std::string_view kMinisignComment = "untrusted comment: minisign public key ";
constexpr std::size_t kKeyIdDigits = 16;

// minisign names a key in its comment line by the key id's bytes read as a little-endian
// number, in upper-case hex without leading zeros.
std::uint64_t key_id_number(const minisign::PublicKey& key) {
  std::uint64_t number = 0;
  for (std::size_t i = key.key_id.size(); i-- > 0;) number = number << 8 | key.key_id[i];
  return number;
}

// The key id as minisign wrote it in the comment line, when it wrote fewer than 16 digits: the
// key file is then shorter than a configured key, through no fault of its own.
std::optional<std::string> short_key_id(std::string_view text, const minisign::PublicKey& key) {
  const auto bytes = encoding::base64_decode(text);
  if (!bytes) return std::nullopt;
  const std::string file(bytes->begin(), bytes->end());
  std::string_view comment = std::string_view(file).substr(0, file.find('\n'));
  if (comment.ends_with('\r')) comment.remove_suffix(1);
  if (!comment.starts_with(kMinisignComment)) return std::nullopt;
  const std::string_view digits = comment.substr(kMinisignComment.size());
  if (digits.empty() || digits.size() >= kKeyIdDigits) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
  if (error != std::errc{} || end != digits.data() + digits.size() || number != key_id_number(key)) {
    return std::nullopt;
  }
  return std::string(digits);
}

std::string padded_key_id(const minisign::PublicKey& key) {
  char digits[kKeyIdDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(key_id_number(key)));
  return digits;
}

}  // namespace

std::optional<std::string> problem(std::string_view text) {
  const auto key = minisign::decode_public_key(text);
  if (!key) return minisign::to_string(key.error());
  if (text.size() == kConfiguredLength) return std::nullopt;

  const std::string length = std::to_string(text.size());
  const std::string configured = std::to_string(kConfiguredLength);
  if (const auto digits = text.size() < kConfiguredLength ? short_key_id(text, *key) : std::nullopt) {
    return "it is a minisign public key file whose comment line gives the key id as " + *digits + ", " +
           std::to_string(digits->size()) +
           " hex digits, because minisign drops a key id's leading zeros there; that makes its base64 " +
           length + " characters long instead of " + configured +
           ". Mend it: pad the key id in the comment line to 16 hex digits (" + padded_key_id(*key) +
           ") and encode the file again, or make a new key";
  }
  return "its base64 has " + length + " characters, not the " + configured +
         " of a minisign public key file's text as minisign writes it (\"" + std::string(kMinisignComment) +
         "\" and a 16-digit key id, then the key line)";
}

}  // namespace update_key
