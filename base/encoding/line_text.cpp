#include "base/encoding/line_text.h"

#include "base/encoding/utf8.h"

namespace encoding {

namespace {

// Length of the UTF-8 sequence a lead byte announces; 0 for a byte that cannot lead one.
std::size_t announced_length(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

char32_t code_point(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  char32_t value = sequence.size() == 2 ? lead & 0x1f : sequence.size() == 3 ? lead & 0x0f : lead & 0x07;
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    value = value << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3f);
  }
  return value;
}

// Characters that end a line for some readers, or change the order in which a terminal shows
// what follows them.
bool breaks_or_disguises(char32_t c) {
  return c <= 0x9f                              // C1 controls (C0 and DEL never get here)
         || c == 0x200e || c == 0x200f          // left-to-right and right-to-left marks
         || c == 0x2028 || c == 0x2029          // line and paragraph separators
         || (c >= 0x202a && c <= 0x202e)        // embeddings and overrides
         || (c >= 0x2066 && c <= 0x2069)        // isolates
         || c == 0x061c;                        // Arabic letter mark
}

void append_escaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const unsigned char c : bytes) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
}

}  // namespace

std::string line_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
        out += static_cast<char>(c);
      } else {
        append_escaped(out, bytes.substr(i, 1));
      }
      ++i;
      continue;
    }
    const std::size_t length = announced_length(c);
    const std::string_view sequence = bytes.substr(i, length);
    if (length == 0 || sequence.size() < length || !is_valid_utf8(sequence)) {
      append_escaped(out, bytes.substr(i, 1));  // resynchronise on the next byte
      ++i;
      continue;
    }
    if (breaks_or_disguises(code_point(sequence))) {
      append_escaped(out, sequence);
    } else {
      out.append(sequence);
    }
    i += length;
  }
  return out;
}

}  // namespace encoding
