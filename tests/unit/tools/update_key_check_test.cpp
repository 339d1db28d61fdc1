/*
 * Tests update_key::problem, which takes the base64 of a minisign public key file and returns no
 * value when the key is usable, or a message otherwise. Inputs the minisign reader rejects come
 * back in the reader's own words. The table shows that this check comes before any length check.
 * Of the inputs the reader accepts, only base64 of 152 characters passes. The 148-character form
 * written for a 14-digit key id gets a repair hint, and other lengths get a generic length
 * message.
 */
#include "tools/update-key-check/key_check.h"

#include "base/minisign/minisign.h"
#include "tests/support/minisign_tool.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using test_support::base64_of;

// Each search resumes after the inserted text, so a replacement that contains `from` is not
// rewritten again. For example, "a\nb\n" with "\n" replaced by "\r\n" becomes "a\r\nb\r\n" and the
// loop stops.
std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Public key files written by `minisign -G`: key ids of 16, 15 and 14 hex digits in the comment
// line, since minisign drops the leading zeros there.
const std::string kSixteenDigits =
    "untrusted comment: minisign public key 24B2A1F90FDBAE6C\n"
    "RWRsrtsP+aGyJHCio+N2/L+9bX/TNpBaw9ggC5ZXkY0yt66dAxQAPhOu\n";
const std::string kFifteenDigits =
    "untrusted comment: minisign public key 876D35E297226AB\n"
    "RWSrJnIpXtN2CL1mxkimyzUGy+LNckMMgdTjTuI357h10Lw3JMGqQHjC\n";
const std::string kFourteenDigits =
    "untrusted comment: minisign public key 3FB5B0993807B4\n"
    "RWS0BziZsLU/ADo633Vj0E0hHTcx/ljifD1bMYbjuPUxk13rPpQQ35Da\n";

// Whatever the updater's reader refuses, the build refuses in the reader's own words.
std::string reader_says(minisign::Error error) { return minisign::to_string(error); }

TEST(UpdateKeyCheck, AcceptsWhatTheReaderAcceptsInTheConfiguredLength) {
  using E = minisign::Error;
  // The 16-digit file is 113 bytes: a 39-character prefix, 16 digits and a line feed, then a
  // 56-character key line and a line feed. Its base64 is 38 groups of 4, or 152 characters.
  const std::string good = base64_of(kSixteenDigits);
  std::string not_base64 = good;
  // '!' lies outside the base64 alphabet, so this input fails in the reader and never reaches a
  // length check.
  not_base64[40] = '!';

  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> problem;
  };
  // Worked lengths: the 15-digit file is 112 bytes and stays 152 characters with CR LF ends (114
  // bytes). The 16-digit file with CR LF is 115 bytes, giving 156 characters. The 14-digit file is
  // 111 bytes, giving 148. Replacing the comment with "ours" leaves 81 bytes, giving 108. A third
  // line keeps 114 bytes and 152 characters, yet the reader rejects it.
  const Case cases[] = {
      {"key file", good, std::nullopt},
      {"key id of 15 digits", base64_of(kFifteenDigits), std::nullopt},
      {"no final line feed", base64_of(kSixteenDigits.substr(0, kSixteenDigits.size() - 1)), std::nullopt},
      {"CR LF line ends", base64_of(replaced_all(kFifteenDigits, "\n", "\r\n")), std::nullopt},
      {"key id of 14 digits", base64_of(kFourteenDigits),
       "it is a minisign public key file whose comment line gives the key id as 3FB5B0993807B4, 14 hex digits, "
       "because minisign drops a key id's leading zeros there; that makes its base64 148 characters long "
       "instead of 152. Mend it: pad the key id in the comment line to 16 hex digits (003FB5B0993807B4) and "
       "encode the file again, or make a new key"},
      {"CR LF line ends, 156 characters", base64_of(replaced_all(kSixteenDigits, "\n", "\r\n")),
       "its base64 has 156 characters, not the 152 of a minisign public key file's text as minisign writes it "
       "(\"untrusted comment: minisign public key \" and a 16-digit key id, then the key line)"},
      {"comment of its own", base64_of(replaced_all(kSixteenDigits, "minisign public key 24B2A1F90FDBAE6C", "ours")),
       "its base64 has 108 characters, not the 152 of a minisign public key file's text as minisign writes it "
       "(\"untrusted comment: minisign public key \" and a 16-digit key id, then the key line)"},
      {"not base64", not_base64, reader_says(E::public_key_not_base64)},
      {"too short for base64", "garbage", reader_says(E::public_key_not_base64)},
      {"line feed after the base64", good + "\n", reader_says(E::public_key_not_base64)},
      {"empty", "", reader_says(E::public_key_malformed)},
      {"three lines", base64_of(kSixteenDigits + "\n"), reader_says(E::public_key_malformed)},
      {"key line of 39 bytes", base64_of(replaced_all(kSixteenDigits, "AxQAPhOu", "AxQA")),
       reader_says(E::public_key_malformed)},
      {"ED, a signature's algorithm", base64_of(replaced_all(kSixteenDigits, "RWRs", "RURs")),
       reader_says(E::public_key_algorithm)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An expected nullopt means the key must be accepted; a string must match the message exactly.
    EXPECT_EQ(update_key::problem(c.text), c.problem);
  }
}

}  // namespace
