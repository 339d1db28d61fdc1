// Domain to ASCII through ICU's UTS #46 implementation, with the options the URL Standard fixes:
// CheckBidi and CheckJoiners on, UseSTD3ASCIIRules, Transitional_Processing, CheckHyphens and
// VerifyDnsLength off.
#include <unicode/uidna.h>

#include <memory>

#include "base/url/host.h"
#include "base/url/percent.h"

namespace url {
namespace {

struct UidnaClose {
  void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};

// The ICU object is immutable after creation and ICU documents its conversion functions as safe to
// call from several threads at once, so one shared instance serves every parse.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, UidnaClose> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    if (U_FAILURE(status)) idna = nullptr;
    return std::unique_ptr<UIDNA, UidnaClose>(idna);
  }();
  return instance.get();
}

// ICU always applies the hyphen and DNS length checks; the Standard turns them off, so those
// findings are not failures here.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// An ASCII domain without punycode labels maps to its lower-case form under UTS #46 when STD3
// rules are off, so ICU is not needed for it.
bool lowercase_is_enough(std::string_view domain) noexcept {
  bool label_start = true;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const char c = domain[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (label_start && domain.size() - i >= 4 && ascii_lower(c) == 'x' && ascii_lower(domain[i + 1]) == 'n' &&
        domain[i + 2] == '-' && domain[i + 3] == '-') {
      return false;
    }
    label_start = c == '.';
  }
  return true;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The current Standard accepts an ASCII label in Punycode form ("xn--...") as it is, even when its
// decoded form would not be a valid label (for example "xn--", or a decoded label that holds
// compatibility characters); ICU 72 rejects those. ICU marks such a label by appending U+FFFD to
// its lower-cased text, so the mark is removed here. Any other mark means a real failure.
bool keep_ace_labels(std::string& domain) {
  std::string out;
  out.reserve(domain.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    std::string_view label = std::string_view(domain).substr(start, dot == std::string::npos ? dot : dot - start);
    if (label.ends_with(kReplacement)) {
      label.remove_suffix(kReplacement.size());
      if (!label.starts_with("xn--")) return false;
    }
    for (char c : label) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    out += label;
    if (dot == std::string::npos) break;
    out += '.';
    start = dot + 1;
  }
  domain = std::move(out);
  return true;
}

}  // namespace

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  if (lowercase_is_enough(domain)) {
    std::string out(domain);
    for (char& c : out) c = ascii_lower(c);
    if (out.empty()) return std::unexpected(ParseError::invalid_domain);
    return out;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::unexpected(ParseError::invalid_domain);

  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::unexpected(ParseError::invalid_domain);
    out.resize(static_cast<std::size_t>(length));
    const std::uint32_t errors = info.errors & ~kIgnoredErrors;
    if (errors == UIDNA_ERROR_INVALID_ACE_LABEL) {
      if (!keep_ace_labels(out)) return std::unexpected(ParseError::invalid_domain);
    } else if (errors != 0) {
      return std::unexpected(ParseError::invalid_domain);
    }
    if (out.empty()) return std::unexpected(ParseError::invalid_domain);
    return out;
  }
  return std::unexpected(ParseError::invalid_domain);
}

}  // namespace url
