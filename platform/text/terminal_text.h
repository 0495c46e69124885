#pragma once
// Text as a terminal shows it: the program's UTF-8 turned into the terminal's own encoding, every
// character with the number of columns it takes (East Asian wide characters take two), and lines cut
// to the terminal's width by those columns.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// What one character becomes on the terminal.
struct Glyph {
  std::string bytes;
  int width = 0;
};

// One line ready to be written, with its width in columns.
struct TerminalLine {
  std::string bytes;
  int width = 0;
};

class Encoding {
 public:
  // `codeset` as nl_langinfo(CODESET) names it ("UTF-8", "EUC-JP", "ANSI_X3.4-1968"); empty: UTF-8.
  explicit Encoding(std::string codeset = {});
  bool utf8() const { return utf8_; }
  const std::string& codeset() const { return codeset_; }

  // Control characters (TAB among them), bytes that are not UTF-8 and characters the terminal cannot show become "?",
  // so nothing a drive or a file says can steer the terminal.
  Glyph glyph(char32_t cp) const;

  // The columns `utf8` takes on one line (line breaks count as nothing).
  int width(std::string_view utf8) const;
  // `utf8` for one line: what the terminal is sent, and its columns.
  TerminalLine encode(std::string_view utf8) const;
  // `utf8` cut into lines of at most `columns`: at each line break (\r\n, \n or \r), and where a line
  // is longer, after the last space that fits (the space itself is dropped), else between characters.
  // With `breaks` false a line break is a character like any other control character ("?"): text a
  // drive gives (a list entry) stays on its own lines, however it is made.
  std::vector<TerminalLine> wrap(std::string_view utf8, int columns, bool breaks = true) const;

 private:
  std::string codeset_;
  bool utf8_ = true;
  mutable std::map<char32_t, Glyph> converted_;  // characters looked up in another codeset
};

// The codeset of the locale the environment names (LC_ALL, LC_CTYPE, LANG), found without changing
// the program's own locale; "ANSI_X3.4-1968" for the C locale.
std::string environmentCodeset();


}  // namespace platform::text
