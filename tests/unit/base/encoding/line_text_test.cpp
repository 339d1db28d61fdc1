#include "base/encoding/line_text.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(LineText, EveryByteThatCouldBreakOrDisguiseALineIsWrittenAsItsValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/lib64/ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.2"},
      {"report (1).pdf ~!#$%&'*+,-./:;<=>?@[]^_`{|}", "report (1).pdf ~!#$%&'*+,-./:;<=>?@[]^_`{|}"},
      // Text in other scripts is shown as text.
      {"/home/\xc3\xa9lodie/T\xc3\xa9l\xc3\xa9" "chargements/\xe6\x8a\xa5\xe5\x91\x8a \xf0\x9f\x93\x84.pdf",
       "/home/\xc3\xa9lodie/T\xc3\xa9l\xc3\xa9" "chargements/\xe6\x8a\xa5\xe5\x91\x8a \xf0\x9f\x93\x84.pdf"},
      // A second line, a carriage return over the first, terminal escapes, a NUL.
      {"a.pdf failed: x\nupdate check failed: forged", "a.pdf failed: x\\x0aupdate check failed: forged"},
      {"a\rb\tc\x1b[31md\x7f" + "\0e"s, "a\\x0db\\x09c\\x1b[31md\\x7f\\x00e"},
      // The escape's own marks, so that every \x in the line is one the escaping wrote.
      {"C:\\x41\"", "C:\\x5cx41\\x22"},
      // C1 controls (NEL ends a line for some readers), the separators, and the bidirectional
      // controls that would show the line's end in another order.
      {"a\xc2\x85" "b\xc2\x9b" "c", "a\\xc2\\x85b\\xc2\\x9bc"},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9c"},
      {"invoice\xe2\x80\xae" "fdp.exe", "invoice\\xe2\\x80\\xaefdp.exe"},
      {"\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9\\xe2\\x80\\x8f\\xd8\\x9c"},
      // No-break space and the first characters past the C1 range are text.
      {"a\xc2\xa0\xc2\xa9", "a\xc2\xa0\xc2\xa9"},
      // Bytes that are not UTF-8: each one alone, and what follows is read afresh.
      {"a\xff" "b", "a\\xffb"},
      {"\xc3", "\\xc3"},
      {"\xe2\x82" "A", "\\xe2\\x82A"},
      {"\xc0\xaf", "\\xc0\\xaf"},                          // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                 // surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},        // above U+10FFFF
      {"\x80\xc3\xa9", "\\x80\xc3\xa9"},                   // stray continuation, then text
  };
  for (const auto& [bytes, shown] : cases) {
    EXPECT_EQ(encoding::line_text(bytes), shown) << bytes;
  }
}

}  // namespace
