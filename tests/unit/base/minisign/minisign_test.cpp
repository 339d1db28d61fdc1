/*
 * Tests the minisign reader against files made by the real minisign tool and against hand-built
 * texts. The fixture makes two key pairs in a temporary folder and signs each piece of data
 * through the tool, which lets the tests verify real signatures in both legacy and prehashed
 * modes. The tampering tests split a good signature file into lines, change one decoded field, and
 * reassemble it, then expect verification to fail with the matching error. The parse tests and a
 * seeded random-mutation loop need no tool and run even when the fixture skips.
 */
#include "base/minisign/minisign.h"

#include "tests/support/minisign_tool.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using test_support::base64_of;
using test_support::read_file;
using test_support::write_file;

// Treats each character as one byte, for comparison with the verifier's input and the decoder's
// output.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Replaces the first occurrence of `from` in `text` by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // A missing `from` fails the test here but still returns the text unchanged, so the case that
  // uses it runs and reports its own failure as well.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Splits on '\n' without keeping the separators, and produces no empty entry after a final
// newline. For example, "a\nb\n" gives {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    // With no further newline, `nl - start` in the previous line takes the rest of the text, and
    // this moves `start` to the end so the loop stops.
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

// The inverse of lines_of for text that ends in a newline: every line, the last one included, is
// followed by '\n'.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Each test gets its own temporary folder holding two keys, "release" and "other". Only `key_`
// signs anything, and `other_` serves as a wrong key.
class Minisign : public testing::Test {
 protected:
  // Skips before any key is made when the tool is missing. Everything that needs the tool lives in
  // this fixture so that it can be skipped as a group.
  void SetUp() override {
    if (!test_support::minisign_available()) GTEST_SKIP() << "minisign tool not installed";
    key_ = test_support::generate_key(dir_.path(), "release");
    other_ = test_support::generate_key(dir_.path(), "other");
  }

  // Signs `data` with `key`; returns the signature file's text.
  std::string sign(const test_support::KeyPair& key, std::string_view data, const test_support::SignOptions& options) {
    // The counter gives each call its own data file ("data0", "data1", ...), so a signature is
    // never made over a file left by an earlier call.
    const auto file = dir_.path() / ("data" + std::to_string(counter_++));
    write_file(file, data);
    return test_support::sign_file(key, file, options);
  }

  test_support::TempDir dir_;
  test_support::KeyPair key_;
  test_support::KeyPair other_;
  int counter_ = 0;
};

// The configuration form and the tool's public key file must decode to the same key and key id.
// The length check fixes the size of the configuration text.
TEST_F(Minisign, PublicKeyInConfigurationForm) {
  const std::string config = key_.public_key_base64();
  EXPECT_EQ(config.size(), 152u);
  const auto from_config = minisign::decode_public_key(config);
  // gtest evaluates a streamed message only when the assertion fails, so `error()` is called only
  // when there is no value.
  ASSERT_TRUE(from_config.has_value()) << minisign::to_string(from_config.error());
  const auto from_file = minisign::parse_public_key(key_.public_key_text());
  ASSERT_TRUE(from_file.has_value());
  EXPECT_EQ(from_config->key, from_file->key);
  EXPECT_EQ(from_config->key_id, from_file->key_id);
}

// Each case signs `data` and verifies `checked_data`, so a differing pair models data changed
// after signing. The impostor key reaches the signature check and fails there, whereas the other
// key is stopped earlier at the key id comparison.
TEST_F(Minisign, VerifiesSignaturesOfTheTool) {
  const auto key = minisign::decode_public_key(key_.public_key_base64()).value();
  const auto other = minisign::decode_public_key(other_.public_key_base64()).value();
  // The other key's value under this key's id: reaches the Ed25519 check and must fail there.
  minisign::PublicKey impostor = other;
  impostor.key_id = key.key_id;

  struct Case {
    std::string name;
    bool legacy;
    std::string data;
    std::string checked_data;
    minisign::PublicKey key;
    std::optional<minisign::Error> error;
  };
  std::vector<Case> cases;
  // Every case is run once with a prehashed signature and once with a legacy one, giving twelve
  // cases in all.
  for (bool legacy : {false, true}) {
    const std::string mode = legacy ? "legacy " : "prehashed ";
    cases.push_back({mode + "good", legacy, "new executable\n", "new executable\n", key, std::nullopt});
    cases.push_back({mode + "empty data", legacy, "", "", key, std::nullopt});
    cases.push_back({mode + "wrong key", legacy, "abc", "abc", other, minisign::Error::key_id_mismatch});
    cases.push_back({mode + "impostor key", legacy, "abc", "abc", impostor, minisign::Error::signature_invalid});
    cases.push_back({mode + "tampered data", legacy, "abc", "abd", key, minisign::Error::signature_invalid});
    cases.push_back({mode + "truncated data", legacy, "abc", "ab", key, minisign::Error::signature_invalid});
  }
  for (const auto& c : cases) {
    // The trusted comment contains a tab, so the success check also shows that the comment comes
    // back whole, tab included.
    const std::string sig_text = sign(key_, c.data, {.trusted_comment = "version:0.1.3\tfile:x", .legacy = c.legacy});
    // The tool's file is base64-encoded as a whole and passed through decode_signature, the same
    // route as a signature in configuration form.
    const auto sig = minisign::decode_signature(base64_of(sig_text));
    ASSERT_TRUE(sig.has_value()) << c.name;
    EXPECT_EQ(sig->algorithm, c.legacy ? minisign::Algorithm::legacy : minisign::Algorithm::prehashed) << c.name;
    const auto result = minisign::verify(c.key, *sig, bytes_of(c.checked_data));
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name << ": " << minisign::to_string(result.error());
    } else {
      // The error text is produced only when this assertion fails, which is exactly when `result`
      // has no value.
      ASSERT_TRUE(result.has_value()) << c.name << ": " << minisign::to_string(result.error());
      EXPECT_EQ(*result, "version:0.1.3\tfile:x") << c.name;
    }
  }
}

// Each case parses cleanly but fails verification. This separates damage that the parser cannot
// see from the error that verify reports for it.
TEST_F(Minisign, TamperedSignatureFileFails) {
  const auto key = minisign::decode_public_key(key_.public_key_base64()).value();
  const std::string data = "payload";
  const std::string original = sign(key_, data, {.trusted_comment = "version:0.1.3"});
  const auto lines = lines_of(original);
  // A signature file has four lines: the untrusted comment, the signature, the trusted comment and
  // the global signature. The cases below index into this order.
  ASSERT_EQ(lines.size(), 4u);

  // Flips one byte of the decoded signature line and encodes it again.
  auto with_signature_bytes = [&](auto change) {
    auto sig = encoding::base64_decode(lines[1]).value();
    change(sig);
    auto copy = lines;
    copy[1] = encoding::base64_encode(sig);
    return joined(copy);
  };

  // Changing the trusted comment, or only appending a tab to it, breaks the global signature,
  // which covers the comment. Flipping byte 20 lands in the signature bytes, while byte 5 lies in
  // the key id that follows the two algorithm bytes, so that case fails at the key id comparison
  // first.
  const std::pair<std::string, minisign::Error> cases[] = {
      {replaced(original, "version:0.1.3", "version:0.1.4"), minisign::Error::trusted_comment_invalid},
      {replaced(original, "version:0.1.3", "version:0.1.3\t"), minisign::Error::trusted_comment_invalid},
      {with_signature_bytes([](auto& s) { s[20] ^= 1; }), minisign::Error::signature_invalid},
      // The same signature claimed as the legacy algorithm is checked over other bytes.
      {with_signature_bytes([](auto& s) { s[1] = 'd'; }), minisign::Error::signature_invalid},
      {with_signature_bytes([](auto& s) { s[5] ^= 1; }), minisign::Error::key_id_mismatch},
      {[&] {
         auto copy = lines;
         auto global = encoding::base64_decode(copy[3]).value();
         global[0] ^= 1;
         copy[3] = encoding::base64_encode(global);
         return joined(copy);
       }(),
       minisign::Error::trusted_comment_invalid},
  };
  // Every tampered text must still parse. Only verify may reject it, and it must give the expected
  // error.
  for (const auto& [text, error] : cases) {
    const auto sig = minisign::parse_signature(text);
    ASSERT_TRUE(sig.has_value()) << text;
    const auto result = minisign::verify(key, *sig, bytes_of(data));
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error(), error) << text;
  }
  // Windows line ends and a missing final line feed are the same file.
  std::string crlf;
  // Rebuilds the file from the same lines with "\r\n" after each, so only the line ends differ
  // from the original.
  for (const auto& l : lines) crlf += l + "\r\n";
  // Removes only the final '\n', which is the last character of the tool's output.
  std::string no_final_newline = original.substr(0, original.size() - 1);
  for (const auto& text : {crlf, no_final_newline}) {
    const auto sig = minisign::parse_signature(text);
    ASSERT_TRUE(sig.has_value());
    EXPECT_TRUE(minisign::verify(key, *sig, bytes_of(data)).has_value());
  }
}

// Uses fixed texts only, so this runs without the minisign tool. The public key line is checked as
// valid first, so each rejected case differs from a good key by the change it makes.
TEST(MinisignParse, RejectsMalformedInput) {
  using E = minisign::Error;
  const std::string pk_line = "RWR99fUhV7xNQUzsfuvSB8b37Ka1o3XMvoNGLdlyGVpVP1OA92v6pF/I";
  const std::string pk = "untrusted comment: minisign public key 414DBC5721F5F57D\n" + pk_line + "\n";
  ASSERT_TRUE(minisign::parse_public_key(pk).has_value());

  // The cases cover: no text, a missing comment line, a comment without the expected prefix, a
  // trailing empty line, a cut-off key line, and a non-base64 character inside an otherwise
  // well-formed file. In the file form, all of these are reported as malformed rather than as not
  // base64.
  const std::pair<std::string, E> keys[] = {
      {"", E::public_key_malformed},
      {pk_line + "\n", E::public_key_malformed},
      {"comment\n" + pk_line + "\n", E::public_key_malformed},
      {pk + "\n", E::public_key_malformed},
      {"untrusted comment: x\n" + pk_line.substr(0, 52) + "\n", E::public_key_malformed},
      {"untrusted comment: x\nRWR99fUhV7xNQUzsfuvSB8b37Ka1o3XMvoNGLdlyGVpVP1OA92v6pF/!\n", E::public_key_malformed},
      // "ED" instead of "Ed": a signature algorithm, not a key's.
      {"untrusted comment: x\nRUR99fUhV7xNQUzsfuvSB8b37Ka1o3XMvoNGLdlyGVpVP1OA92v6pF/I\n", E::public_key_algorithm},
  };
  for (const auto& [text, error] : keys) {
    const auto key = minisign::parse_public_key(text);
    ASSERT_FALSE(key.has_value()) << text;
    EXPECT_EQ(key.error(), error) << text;
  }
  // In the configuration form, base64 errors have their own code. Dropping the first four
  // characters still leaves valid base64, but the decoded text then no longer forms a key file. A
  // trailing newline is not accepted as base64.
  const std::pair<std::string, E> key_texts[] = {
      {"not base64!", E::public_key_not_base64},
      {base64_of(pk).substr(4), E::public_key_malformed},
      {base64_of(pk) + "\n", E::public_key_not_base64},
  };
  for (const auto& [text, error] : key_texts) {
    const auto key = minisign::decode_public_key(text);
    ASSERT_FALSE(key.has_value()) << text;
    EXPECT_EQ(key.error(), error) << text;
  }

  // A signature line and global signature that together with the trusted comment "version:0.1.3"
  // form a well-formed file. Parsing only is tested here, with no key or data.
  const std::string sig_line =
      "RUR99fUhV7xNQewMbwymhn6eOIyrWOvjguE2CDiJ/dkiibDTvT8soHi3jkT7K/hSwG+asfYkPTPjKjmk68zi2WmJfvp4f0147gQ=";
  const std::string global = "wKaRM0EOmhvIP9CZfJBgGZVJnCc+OzG7y/gyixo56STOleWVX9D1GiD4QMEpbsL/qbTXFZBk653GOgHWJwVPDQ==";
  // Builds a four-line signature file that ends in '\n', so that each case can change a single
  // line.
  auto sig_file = [](std::string a, std::string b, std::string c, std::string d) {
    return a + "\n" + b + "\n" + c + "\n" + d + "\n";
  };
  const std::string good = sig_file("untrusted comment: x", sig_line, "trusted comment: version:0.1.3", global);
  const auto parsed = minisign::parse_signature(good);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->trusted_comment, "version:0.1.3");

  // The cases cover: a trailing extra line, comment lines without their expected prefixes, cut-off
  // or non-base64 signature and global lines, and a public key line put in the signature's place,
  // which all count as malformed. Changing only the first two characters of the signature line
  // gives an unknown algorithm instead.
  const std::pair<std::string, E> sigs[] = {
      {"", E::signature_malformed},
      {good.substr(0, good.find("trusted comment")), E::signature_malformed},
      {good + "extra\n", E::signature_malformed},
      {sig_file("comment", sig_line, "trusted comment: v", global), E::signature_malformed},
      {sig_file("untrusted comment: x", sig_line, "comment: v", global), E::signature_malformed},
      {sig_file("untrusted comment: x", sig_line.substr(0, 96), "trusted comment: v", global), E::signature_malformed},
      {sig_file("untrusted comment: x", sig_line, "trusted comment: v", global.substr(0, 84)), E::signature_malformed},
      {sig_file("untrusted comment: x", sig_line, "trusted comment: v", "***"), E::signature_malformed},
      {sig_file("untrusted comment: x", "RWR99fUhV7xNQUzsfuvSB8b37Ka1o3XMvoNGLdlyGVpVP1OA92v6pF/I", "trusted comment: v", global),
       E::signature_malformed},
      {sig_file("untrusted comment: x", "RX" + sig_line.substr(2), "trusted comment: v", global), E::signature_algorithm},
  };
  for (const auto& [text, error] : sigs) {
    const auto sig = minisign::parse_signature(text);
    ASSERT_FALSE(sig.has_value()) << text;
    EXPECT_EQ(sig.error(), error) << text;
  }
  // The configuration form separates text that is not base64 from base64 whose contents are not a
  // signature file.
  EXPECT_EQ(minisign::decode_signature("%%%%").error(), E::signature_not_base64);
  EXPECT_EQ(minisign::decode_signature(base64_of("hello")).error(), E::signature_malformed);
}

}  // namespace

namespace {

// Random edits of valid files never crash the parsers (run under the sanitizers in CI).
TEST(MinisignParse, SurvivesMutatedInput) {
  // The same good key and signature texts as above. The key is parsed once so that mutated
  // signatures that still parse can be taken through verify.
  const std::string pk =
      "untrusted comment: minisign public key 414DBC5721F5F57D\n"
      "RWR99fUhV7xNQUzsfuvSB8b37Ka1o3XMvoNGLdlyGVpVP1OA92v6pF/I\n";
  const std::string sig =
      "untrusted comment: signature from minisign secret key\n"
      "RUR99fUhV7xNQewMbwymhn6eOIyrWOvjguE2CDiJ/dkiibDTvT8soHi3jkT7K/hSwG+asfYkPTPjKjmk68zi2WmJfvp4f0147gQ=\n"
      "trusted comment: version:0.1.3\n"
      "wKaRM0EOmhvIP9CZfJBgGZVJnCc+OzG7y/gyixo56STOleWVX9D1GiD4QMEpbsL/qbTXFZBk653GOgHWJwVPDQ==\n";
  const auto key = minisign::parse_public_key(pk).value();
  // The fixed seed makes every run apply the same edits, so a crash found in one run can be
  // reproduced.
  std::mt19937 random(12345);
  // The characters that make up these formats (the leading letters, the base64 signs, the line
  // ends and separators), so that edits often yield text that gets past the first checks.
  const std::string alphabet = "ERWd+/=\n\r\t: aZ09";
  // Even rounds mutate the key and odd rounds the signature, so each gets 1500 rounds. Results are
  // discarded, because the test passes as long as nothing crashes or trips a sanitizer.
  for (int round = 0; round < 3000; ++round) {
    std::string text = round % 2 ? sig : pk;
    // Each round makes one to four edits on a fresh copy, and stops early if the text becomes
    // empty, since `% text.size()` needs a non-zero size.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        // Erases one to eight characters. std::string::erase clamps the count at the end of the
        // text, so an edit near the end simply removes less.
        case 1: text.erase(at, 1 + random() % 8); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    // The base64 form of the same mutated text is also passed to the configuration-form decoders,
    // which tests them on input that decodes cleanly but is damaged.
    if (round % 2) {
      if (const auto parsed = minisign::parse_signature(text)) {
        (void)minisign::verify(key, *parsed, std::vector<std::uint8_t>{1, 2, 3});
      }
      (void)minisign::decode_signature(test_support::base64_of(text));
    } else {
      (void)minisign::parse_public_key(text);
      (void)minisign::decode_public_key(test_support::base64_of(text));
    }
  }
}

}  // namespace
