// Outside text on its way to standard error: a terminal shows it and never acts on it.
#include <gtest/gtest.h>

#include <string>

#include "platform/stderr_text.h"

namespace {

TEST(StderrText, ControlCharactersAndBytesOutsideUtf8ReadAsQuestionMarks) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain /home/user/CDRFIRM.BIN", "plain /home/user/CDRFIRM.BIN"},
      {"\x1b]0;owned\x07 and \x1b[31mred", "?]0;owned? and ?[31mred"},  // a title set, a colour
      {"tab\tline\nreturn\r", "tab?line?return?"},
      {"del\x7f", "del?"},
      {"c1 \xc2\x9b" "31m", "c1 ?31m"},  // U+009B, the one-character CSI
      {"raw \x9b" "31m", "raw ?31m"},    // the same byte outside UTF-8
      {"cut \xe3\x81", "cut ??"},
      {"overlong \xc0\xaf", "overlong ??"},
      {"ファームウェア Ver.2.KQ", "ファームウェア Ver.2.KQ"},
      {std::string("nul\0x", 5), "nul?x"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::stderrText(c.in), c.out) << c.in;
}

}  // namespace
