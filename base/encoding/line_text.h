// Untrusted bytes made fit for one line of a log or of standard error.
//
// A name a server chose or a path a package holds can carry anything: a line feed that forges
// a second line, terminal escape sequences, bytes that are not text at all, or characters that
// make a terminal show the rest of the line in another order. What reaches the line must say
// exactly which bytes were there, and stay one line.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace encoding {

// `bytes` with every byte that could break or disguise the line written as \xNN (two lower-case
// hex digits): control characters (C0, DEL and C1), bytes that are not valid UTF-8, the line and
// paragraph separators, the marks and overrides that reorder bidirectional text, and the
// backslash and double quote themselves, so that the text can stand between double quotes and
// be read back unambiguously. Printable ASCII and every other valid UTF-8 character stay as
// they are.
[[nodiscard]] std::string line_text(std::string_view bytes);

}  // namespace encoding
