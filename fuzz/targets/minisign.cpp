// Minisign public keys and signatures: reading both forms, and verification.
// Input: public key file text NUL signature file text NUL signed data.
//
// Properties: the base64 form of a text reads exactly as the text does. A signature that
// verifies returns its own trusted comment, and stops verifying when one byte of the data or
// the trusted comment changes.

#include "base/encoding/base64.h"
#include "base/minisign/minisign.h"
#include "fuzz/fuzz.h"

#include <span>
#include <vector>

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <typename T>
void check_same(const std::expected<T, minisign::Error>& a, const std::expected<T, minisign::Error>& b,
                bool (*equal)(const T&, const T&)) {
  FUZZ_CHECK(a.has_value() == b.has_value());
  if (a && b) FUZZ_CHECK(equal(*a, *b));
  if (!a && !b) FUZZ_CHECK(a.error() == b.error());
}

bool same_key(const minisign::PublicKey& a, const minisign::PublicKey& b) {
  return a.key_id == b.key_id && a.key == b.key;
}

bool same_signature(const minisign::Signature& a, const minisign::Signature& b) {
  return a.algorithm == b.algorithm && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::text_of(data, size), 3);
  const std::string_view key_text = fuzz::part(parts, 0);
  const std::string_view signature_text = fuzz::part(parts, 1);
  const std::string_view signed_data = fuzz::part(parts, 2);

  const auto key = minisign::parse_public_key(key_text);
  check_same<minisign::PublicKey>(key, minisign::decode_public_key(encoding::base64_encode(bytes_of(key_text))),
                                  same_key);
  const auto signature = minisign::parse_signature(signature_text);
  check_same<minisign::Signature>(
      signature, minisign::decode_signature(encoding::base64_encode(bytes_of(signature_text))), same_signature);
  // The texts themselves as base64, as a configuration or a manifest would carry them.
  (void)minisign::decode_public_key(key_text);
  (void)minisign::decode_signature(signature_text);

  if (!key || !signature) return 0;
  const auto verified = minisign::verify(*key, *signature, bytes_of(signed_data));
  if (!verified) return 0;
  FUZZ_CHECK(*verified == signature->trusted_comment);

  std::vector<std::uint8_t> changed(signed_data.begin(), signed_data.end());
  if (changed.empty()) {
    changed.push_back(0);
  } else {
    changed[changed.size() / 2] ^= 0x01;
  }
  FUZZ_CHECK(!minisign::verify(*key, *signature, changed));

  minisign::Signature other_comment = *signature;
  other_comment.trusted_comment += ' ';
  FUZZ_CHECK(!minisign::verify(*key, other_comment, bytes_of(signed_data)));
  return 0;
}
