/*
 * Parses the host part of a URL into a Host holding its kind and serialized text. parse_host sends
 * bracketed text to parse_ipv6, hosts of non-special URLs to parse_opaque_host, and other hosts
 * through percent decoding, domain_to_ascii and a forbidden-character check. ends_in_a_number then
 * decides whether the ASCII result must be read as an IPv4 address by parse_ipv4. Each address
 * form is stored in its canonical serialization, so equal addresses written differently compare
 * equal.
 */
#include "base/url/host.h"

#include <optional>
#include <vector>

#include "base/url/percent.h"

namespace url {
namespace {

bool is_forbidden_host_code_point(char c) noexcept {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains forbid more than opaque hosts do: C0 controls, DEL and '%'. A '%' can only appear here
// if it survived percent decoding.
bool is_forbidden_domain_code_point(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b <= 0x1f || c == '%' || b == 0x7f;
}

// Empty parts are kept: "a..b" gives {"a", "", "b"}, "a." gives {"a", ""} and "" gives {""}. The
// result is never empty, so callers may use back().
std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser. Values that do not fit in 64 bits are capped: anything above 2^32 is out
// of range for every caller anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x" or "0X" selects hex; a bare "0x" leaves an empty input, the loop never runs, and the
  // value is 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  // Capping at 2^40 keeps value * radix from overflowing. Any capped value is still above the
  // largest limit parse_ipv4 accepts (2^32), so it is still rejected.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  for (char c : input) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // One trailing dot is ignored ("1.2.3.4." ends in "4"); an input of only "" or "." does not end
  // in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // A purely decimal last part counts even when it is too large. The host is then parsed as IPv4
  // and fails there, instead of being treated as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // As in ends_in_a_number, one trailing empty part is dropped. Empty parts elsewhere ("1..2")
  // fail in parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(ParseError::invalid_ipv4_address);
  std::vector<std::uint64_t> numbers;
  numbers.reserve(parts.size());
  for (std::string_view part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::unexpected(ParseError::invalid_ipv4_address);
    numbers.push_back(*n);
  }
  // Every part but the last is one byte and must be at most 255.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(ParseError::invalid_ipv4_address);
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected(ParseError::invalid_ipv4_address);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  // Bytes are written most significant first, joined by dots.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xff);
    if (shift != 0) out += '.';
  }
  return out;
}

std::expected<Host, ParseError> parse_opaque_host(std::string_view input) {
  // Opaque hosts are checked only against the shorter host set, so '%' is allowed; the remaining
  // bytes are kept, with those in the C0 control set percent-encoded.
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return std::unexpected(ParseError::invalid_domain_character);
  }
  Host host{HostKind::opaque, {}};
  host.text.reserve(input.size());
  append_percent_encoded(host.text, input, EncodeSet::c0_control);
  return host;
}

}  // namespace

std::expected<std::array<std::uint16_t, 8>, ParseError> parse_ipv6(std::string_view input) {
  const auto fail = [] { return std::unexpected(ParseError::invalid_ipv6_address); };
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  // compress holds the piece index at which "::" appeared, if it did.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  // Input may start with ':' only as "::"; a single leading ':' fails.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return fail();
    if (at(p) == ':') {
      // A second "::" fails.
      if (compress) return fail();
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Each piece takes at most four hex digits. A fifth digit stops the loop and then fails the
    // separator check below.
    while (length < 4 && p < n && is_ascii_hex_digit(input[p])) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(input[p]));
      ++p;
      ++length;
    }
    // A '.' after the digits means an embedded IPv4 address. p moves back so the same digits are
    // read again as decimal.
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= length;
      // The IPv4 tail fills two pieces, so it must start at piece 6 or earlier.
      if (piece_index > 6) return fail();
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (p >= n || !is_ascii_digit(input[p])) return fail();
        while (p < n && is_ascii_digit(input[p])) {
          const auto digit = static_cast<unsigned>(input[p] - '0');
          if (!ipv4_piece) {
            ipv4_piece = digit;
          } else if (*ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = *ipv4_piece * 10 + digit;
          }
          if (*ipv4_piece > 255) return fail();
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail();
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ':' must be followed by more input, so "1:" fails while "1::" is accepted as
      // compression.
      if (at(p) == -1) return fail();
    } else if (at(p) != -1) {
      return fail();
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // The pieces written after the "::" move to the end of the array. For "1::2", compress is 1
    // and one piece follows it, so address[7] and address[1] swap, giving 1,0,0,0,0,0,0,2.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of at least two zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // best starts at 1 so only runs of two or more zeros qualify. The strict > keeps the first of
  // several equally long runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // After the "::" is written, the rest of the zero run is skipped. The run is maximal, so the
    // next non-zero piece clears the flag.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // Only "::" at the start needs both colons; elsewhere the previous piece has already written
      // one. So 1,0,0,0,0,0,0,2 gives "1::2", and a run at the end gives "1::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xfu;
      // Leading zero digits are dropped but the last digit always prints, so a zero piece prints
      // "0".
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

std::expected<Host, ParseError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // Text with a '[' but no closing ']' fails as an IPv6 address; a lone "[" has size 1 and also
    // fails here.
    if (input.back() != ']' || input.size() < 2) return std::unexpected(ParseError::invalid_ipv6_address);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return Host{HostKind::ipv6, "[" + serialize_ipv6(*address) + "]"};
  }
  if (!special) return parse_opaque_host(input);

  // Percent escapes are decoded, and invalid UTF-8 is replaced, before IDNA runs.
  const std::string domain = utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  for (char c : *ascii) {
    if (is_forbidden_domain_code_point(c)) return std::unexpected(ParseError::invalid_domain_character);
  }
  // A special host such as "example.0x10" ends in a number, so it must parse as IPv4 and fails
  // instead of becoming a domain.
  if (ends_in_a_number(*ascii)) {
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::unexpected(ipv4.error());
    return Host{HostKind::ipv4, serialize_ipv4(*ipv4)};
  }
  return Host{HostKind::domain, std::move(*ascii)};
}

}  // namespace url
