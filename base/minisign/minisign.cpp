/*
 * Parses minisign public keys and signatures from their text or its base64, and verifies data
 * against them with libsodium's Ed25519. Parsing only splits lines, checks prefixes and sizes, and
 * copies the key id, key and signatures from fixed offsets; nothing is checked cryptographically
 * until `verify`. `verify` initialises libsodium, compares key ids, and checks the data signature,
 * over a 64-byte hash in the prehashed form. It then checks the global signature over the
 * signature bytes followed by the trusted comment.
 */
#include "base/minisign/minisign.h"

#include "base/encoding/base64.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // sodium_init is safe to call from several threads; the static only keeps the answer.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits at "\n"; one final line feed ends the last line rather than starting a new one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  // Dropping one final "\n" keeps a trailing line feed from adding a line: "a\nb\n" gives two
  // lines, while "a\nb\n\n" gives three, the last one empty.
  if (text.back() == '\n') text.remove_suffix(1);
  for (;;) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A "\r" before the "\n" is dropped, so files with either line ending give the same lines.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& from, std::size_t offset) {
  // Callers check the vector's size first, so offset + N stays in range; a key's 42 bytes hold 2 +
  // 8 + 32.
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

// libsodium wants a valid pointer even for empty input.
const unsigned char* data_pointer(std::span<const std::uint8_t> bytes) {
  static const unsigned char empty = 0;
  return bytes.empty() ? &empty : bytes.data();
}

bool ed25519_verify(const std::array<std::uint8_t, 64>& sig, std::span<const std::uint8_t> message,
                    const std::array<std::uint8_t, 32>& key) {
  // Only a result of 0 counts as a match.
  return crypto_sign_verify_detached(sig.data(), data_pointer(message), message.size(), key.data()) == 0;
}

}  // namespace

std::string to_string(Error error) {
  switch (error) {
    case Error::crypto_unavailable: return "the signature library could not be initialised";
    case Error::public_key_not_base64: return "the public key is not valid base64 text";
    case Error::public_key_malformed:
      return "the public key is not a minisign public key (an untrusted comment line and a key line)";
    case Error::public_key_algorithm: return "the public key is not a minisign Ed25519 key";
    case Error::signature_not_base64: return "the signature is not valid base64 text";
    case Error::signature_malformed:
      return "the signature is not a minisign signature (untrusted comment, signature, trusted comment, "
             "global signature)";
    case Error::signature_algorithm: return "the signature uses an unknown minisign algorithm";
    case Error::key_id_mismatch: return "the signature was made with another key than the public key";
    case Error::signature_invalid: return "the signature does not match the data";
    case Error::trusted_comment_invalid: return "the signature's trusted comment does not verify";
  }
  return "minisign verification failed";
}

std::expected<PublicKey, Error> parse_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(Error::public_key_malformed);
  }
  const auto bytes = encoding::base64_decode(lines[1]);
  // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id at offset 2 and the 32-byte key at
  // offset 10.
  if (!bytes || bytes->size() != 2 + 8 + 32) return std::unexpected(Error::public_key_malformed);
  if (as_text(*bytes).substr(0, 2) != "Ed") return std::unexpected(Error::public_key_algorithm);
  PublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

std::expected<PublicKey, Error> decode_public_key(std::string_view base64_text) {
  const auto text = encoding::base64_decode(base64_text);
  if (!text) return std::unexpected(Error::public_key_not_base64);
  // The decoded bytes are parsed as file text, so bad base64 and a malformed file give different
  // errors.
  return parse_public_key(as_text(*text));
}

std::expected<Signature, Error> parse_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(Error::signature_malformed);
  }
  const auto sig = encoding::base64_decode(lines[1]);
  // The 74 bytes are the tag, the key id at offset 2 and the 64-byte signature at offset 10; the
  // global line must decode to 64 bytes.
  if (!sig || sig->size() != 2 + 8 + 64) return std::unexpected(Error::signature_malformed);
  const auto global = encoding::base64_decode(lines[3]);
  if (!global || global->size() != 64) return std::unexpected(Error::signature_malformed);

  Signature out;
  const std::string_view algorithm = as_text(*sig).substr(0, 2);
  // Only the first two bytes choose the algorithm, and case matters.
  if (algorithm == "ED") {
    out.algorithm = Algorithm::prehashed;
  } else if (algorithm == "Ed") {
    out.algorithm = Algorithm::legacy;
  } else {
    return std::unexpected(Error::signature_algorithm);
  }
  copy_into(out.key_id, *sig, 2);
  copy_into(out.signature, *sig, 10);
  // The comment is copied as it stands after the prefix, with any "\r" already gone; the global
  // signature is later checked over exactly these bytes.
  out.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  copy_into(out.global_signature, *global, 0);
  return out;
}

std::expected<Signature, Error> decode_signature(std::string_view base64_text) {
  const auto text = encoding::base64_decode(base64_text);
  if (!text) return std::unexpected(Error::signature_not_base64);
  return parse_signature(as_text(*text));
}

std::expected<std::string, Error> verify(const PublicKey& key, const Signature& signature,
                                         std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return std::unexpected(Error::crypto_unavailable);
  // The key ids are compared before any signature work, so data signed with a different key
  // reports key_id_mismatch rather than signature_invalid.
  if (signature.key_id != key.key_id) return std::unexpected(Error::key_id_mismatch);

  if (signature.algorithm == Algorithm::prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    // This is an unkeyed hash of the whole data, and the signature is then checked over these 64
    // bytes instead of over the data.
    if (crypto_generichash(hash.data(), hash.size(), data_pointer(data), data.size(), nullptr, 0) != 0) {
      return std::unexpected(Error::crypto_unavailable);
    }
    if (!ed25519_verify(signature.signature, hash, key.key)) return std::unexpected(Error::signature_invalid);
  } else if (!ed25519_verify(signature.signature, data, key.key)) {
    return std::unexpected(Error::signature_invalid);
  }

  // The signature bytes are followed directly by the comment bytes, with no separator.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(signature.global_signature, global_message, key.key)) {
    return std::unexpected(Error::trusted_comment_invalid);
  }
  return signature.trusted_comment;
}

}  // namespace minisign
