// Text as the terminal shows it: widths by East Asian rules, lines cut by columns, the terminal's own
// encoding, and nothing that could steer the terminal.
#include <gtest/gtest.h>

#include "platform/stderr_text.h"
#include "platform/text/terminal_text.h"

namespace platform::text {
namespace {

std::vector<std::string> bytesOf(const std::vector<TerminalLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.bytes);
  return out;
}

TEST(TerminalText, WideCharactersTakeTwoColumnsAndHalfWidthOnesOne) {
  const Encoding utf8;
  struct Case {
    const char* text;
    int width;
  };
  for (const Case& c : {Case{"KV930   ", 8}, Case{"はい", 4}, Case{"ｷｬﾝｾﾙ", 5}, Case{"Firmware fileが見つかりませんでした", 35},
                        Case{"トレイをクローズしてください。", 30}, Case{"", 0}}) {
    EXPECT_EQ(utf8.width(c.text), c.width) << c.text;
  }
}

TEST(TerminalText, LinesAreCutByColumnsNeverThroughAWideCharacter) {
  const Encoding utf8;
  // Row 113 as the message box shows it, on a terminal 20 columns wide.
  const std::string text = "該当ドライブが見つかりませんでした。\r\n電源、SCSIケーブル等を点検し、\r\nドライブとPCの電源を入れ直してください。";
  const auto lines = utf8.wrap(text, 20);
  std::string joined;
  for (const auto& l : lines) {
    EXPECT_LE(l.width, 20) << l.bytes;
    EXPECT_EQ(l.width, utf8.width(l.bytes)) << l.bytes;
    joined += l.bytes;
  }
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].bytes, "該当ドライブが見つか");  // 20 columns: ten wide characters
  // Nothing is lost or doubled: the lines put together are the text without its line breaks.
  std::string plain;
  for (char c : text)
    if (c != '\r' && c != '\n') plain += c;
  EXPECT_EQ(joined, plain);
}

TEST(TerminalText, ALongLineBreaksAfterItsLastSpaceThatFitsAndKeepsLeadingSpaces) {
  const Encoding utf8;
  EXPECT_EQ(bytesOf(utf8.wrap("The following drives are found. Select the target drive", 20)),
            (std::vector<std::string>{"The following drives", "are found. Select", "the target drive"}));
  EXPECT_EQ(bytesOf(utf8.wrap("  Ver.1.00-->Ver.2.KQ  ", 40)), (std::vector<std::string>{"  Ver.1.00-->Ver.2.KQ  "}));
  // A word longer than the line is cut where the line ends; line breaks of every kind end a line.
  EXPECT_EQ(bytesOf(utf8.wrap("abcdefghij", 4)), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  // A cut word and the space after it: the next word starts its own line, as after any break.
  EXPECT_EQ(bytesOf(utf8.wrap("abcdefghij klm", 4)), (std::vector<std::string>{"abcd", "efgh", "ij", "klm"}));
  EXPECT_EQ(bytesOf(utf8.wrap("abcdefgh ij", 4)), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(bytesOf(utf8.wrap("one\r\ntwo\nthree\rfour", 10)),
            (std::vector<std::string>{"one", "two", "three", "four"}));
  // Row 108 ends with a line feed: an empty line follows it.
  EXPECT_EQ(bytesOf(utf8.wrap("occur.\n", 10)), (std::vector<std::string>{"occur.", ""}));
}

TEST(TerminalText, JapaneseBreaksBetweenCharactersButNoLineStartsWithAClosingMark) {
  const Encoding utf8;
  struct Case {
    const char* text;
    int columns;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"あいうえお。", 10, {"あいうえ", "お。"}},                      // the full stop takes the character before it along
      {"あいうえ[はい]を選ぶ", 13, {"あいうえ[は", "い]を選ぶ"}},      // so does a closing bracket
      {"あいうえお[はい]", 11, {"あいうえお", "[はい]"}},              // an opening one stays with what it opens
      {"+sca: Shift を押したまま同意します", 20, {"+sca: Shift を押した", "まま同意します"}},
      {"abc あいう", 6, {"abc あ", "いう"}},
  };
  for (const Case& c : cases) EXPECT_EQ(bytesOf(utf8.wrap(c.text, c.columns)), c.lines) << c.text;
}

TEST(TerminalText, WhatCouldSteerTheTerminalIsShownAsAQuestionMark) {
  const Encoding utf8;
  // An INQUIRY answer with an escape sequence, a bell and a byte that is not UTF-8.
  const std::string entry = std::string("KOLVAR\x1b[2J\x07") + "\xff" + "\xc3\x28" + "\xe2\x80\x8b" + "\xc2\x9b";
  const TerminalLine line = utf8.encode(entry);
  EXPECT_EQ(line.bytes.find('\x1b'), std::string::npos);
  EXPECT_EQ(line.bytes.find('\x07'), std::string::npos);
  EXPECT_EQ(line.bytes.find("\xc2\x9b"), std::string::npos);  // the one-byte form of the escape's bracket
  EXPECT_EQ(line.bytes, "KOLVAR?[2J??" "?(\xe2\x80\x8b?");
  EXPECT_EQ(line.width, 15);  // the zero-width space takes no column
  // An over-long form of "/" and a lone surrogate are not characters either.
  EXPECT_EQ(utf8.encode("\xc0\xaf\xed\xa0\x80").bytes, "?????");
  // A tab, and in a list entry a line break, are control characters like the others.
  EXPECT_EQ(utf8.encode("KV\t930").bytes, "KV?930");
  EXPECT_EQ(bytesOf(utf8.wrap("KOLVAR\nFAKE\r\n", 40, false)), std::vector<std::string>{"KOLVAR?FAKE??"});
}

// A list entry on a UTF-8 terminal and the same text on standard error take one rule for control
// characters and bytes outside UTF-8; only the terminal goes on to hide what it has no columns for.
TEST(TerminalText, AnEntryReadsAsStandardErrorHasItButForWhatTheTerminalCannotShow) {
  const Encoding utf8;
  struct Case {
    std::string in;
    bool same;  // else the terminal alone shows "?" for it
  };
  const Case cases[] = {
      {"KOLVAR\x1b[2J\x07\tKV930\r\n", true},
      {"c1 \xc2\x9b" "31m raw \x9b del\x7f", true},
      {"cut \xe3\x81 overlong \xc0\xaf surrogate \xed\xa0\x80 \xff", true},
      {"ファームウェア Ver.2.KQ \xe2\x80\x8b", true},
      {std::string("nul\0x", 5), true},
      {"unassigned \xcd\xb8", false},  // U+0378
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = bytesOf(utf8.wrap(c.in, 200, false));
    ASSERT_EQ(lines.size(), 1u) << c.in;
    EXPECT_EQ(lines[0] == platform::stderrText(c.in), c.same) << c.in << ": " << lines[0];
  }
}

TEST(TerminalText, OtherCodesetsGetTheirOwnBytesOrAQuestionMark) {
  const Encoding euc("EUC-JP");
  EXPECT_FALSE(euc.utf8());
  const TerminalLine yes = euc.encode("はい OK");
  EXPECT_EQ(yes.bytes, "\xa4\xcf\xa4\xa4 OK");
  EXPECT_EQ(yes.width, 7);
  const Encoding ascii("ANSI_X3.4-1968");
  const TerminalLine shown = ascii.encode("はい OK");
  EXPECT_EQ(shown.bytes, "?? OK");
  EXPECT_EQ(shown.width, 5);  // as wide as it is shown, not as the character would be
  EXPECT_EQ(ascii.wrap("ドライブを選択", 4).size(), 2u);
}

TEST(TerminalText, TheCodesetFollowsTheEnvironmentsLocaleName) {
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(environmentCodeset(), "ANSI_X3.4-1968");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(environmentCodeset(), "UTF-8");
  // A locale the machine lacks still names the terminal's codeset.
  ::setenv("LC_ALL", "xx_YY.EUC-JP@mine", 1);
  EXPECT_EQ(environmentCodeset(), "EUC-JP");
  if (saved)
    ::setenv("LC_ALL", keep.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace platform::text
