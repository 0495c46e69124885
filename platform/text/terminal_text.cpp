#include "platform/text/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wchar.h>

#include <cctype>
#include <cstdlib>

#include "platform/stderr_text.h"

namespace platform::text {
namespace {

const Glyph kUnknown{"?", 1};

// Columns of a character by the Unicode tables of the C.UTF-8 locale, whatever locale the program
// runs under (the C locale knows no character above 7Fh).
int columnsOf(char32_t cp) {
  static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8Locale == static_cast<locale_t>(nullptr)) return cp < 0x80 ? 1 : -1;
  const locale_t previous = uselocale(utf8Locale);
  const int w = wcwidth(static_cast<wchar_t>(cp));
  uselocale(previous);
  return w;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isUtf8Name(std::string codeset) {
  for (char& c : codeset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return codeset.empty() || codeset == "utf-8" || codeset == "utf8";
}

// The bytes of `cp` in `codeset`, or nothing when the codeset has no such character.
bool convert(const std::string& codeset, char32_t cp, std::string& out) {
  iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in;
  appendUtf8(in, cp);
  char buffer[32];
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  // A stateful codeset (ISO-2022-JP) goes back to its initial state after every character.
  if (ok) ok = iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return false;
  out.assign(buffer, static_cast<std::size_t>(outPtr - buffer));
  return !out.empty();
}

bool isBreak(char32_t cp) { return cp == '\n' || cp == '\r'; }

// Characters a line may not start with (Japanese line breaking): closing brackets and the marks that
// end a phrase. A line cut between characters before one of them takes the character before it along.
bool noLineStart(char32_t cp) {
  static constexpr char32_t kClosing[] = {U'。', U'、', U'，', U'．', U'」', U'』', U'）', U'】', U'］', U'！', U'？',
                                          U']', U')', U'!', U'?', U',', U'.', U':', U';'};
  for (char32_t c : kClosing)
    if (c == cp) return true;
  return false;
}

// Opening brackets, which a line may not end with.
bool noLineEnd(char32_t cp) {
  static constexpr char32_t kOpening[] = {U'「', U'『', U'（', U'【', U'［', U'[', U'('};
  for (char32_t c : kOpening)
    if (c == cp) return true;
  return false;
}

}  // namespace

Encoding::Encoding(std::string codeset) : codeset_(std::move(codeset)), utf8_(isUtf8Name(codeset_)) {
  if (codeset_.empty()) codeset_ = "UTF-8";
}

Glyph Encoding::glyph(char32_t cp) const {
  if (cp == kNotUtf8) return kUnknown;
  if (isControl(cp)) return kUnknown;
  if (cp < 0x7F) return Glyph{std::string(1, static_cast<char>(cp)), 1};
  const int w = columnsOf(cp);
  if (w < 0) return kUnknown;
  if (utf8_) {
    Glyph g;
    appendUtf8(g.bytes, cp);
    g.width = w;
    return g;
  }
  auto it = converted_.find(cp);
  if (it != converted_.end()) return it->second;
  Glyph g;
  if (convert(codeset_, cp, g.bytes))
    g.width = w;
  else
    g = kUnknown;
  return converted_.emplace(cp, g).first->second;
}

int Encoding::width(std::string_view utf8) const { return encode(utf8).width; }

TerminalLine Encoding::encode(std::string_view utf8) const {
  TerminalLine line;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = nextCodePoint(utf8, pos);
    if (isBreak(cp)) continue;
    const Glyph g = glyph(cp);
    line.bytes += g.bytes;
    line.width += g.width;
  }
  return line;
}

std::vector<TerminalLine> Encoding::wrap(std::string_view utf8, int columns, bool breaks) const {
  if (columns < 1) columns = 1;
  std::vector<TerminalLine> lines;
  TerminalLine current;
  // Where the current line may be cut last: its byte offset, the columns before it, and whether a
  // space stands there (dropped with the cut). A space is such a place, and so is the place next to
  // a wide character (Japanese breaks between characters) unless a closing mark would start the line.
  std::size_t breakAt = std::string::npos;
  int widthBeforeBreak = 0;
  std::size_t breakSkips = 0;
  bool wrapped = false;  // the current line began where a long line was cut
  std::size_t lastBytes = 0;  // the last character of the current line: its bytes and columns
  int lastWidth = 0;
  char32_t lastCp = 0;
  auto finish = [&] {
    lines.push_back(std::move(current));
    current = {};
    breakAt = std::string::npos;
  };
  auto cutAt = [&](std::size_t at, int widthBefore, std::size_t skip) {
    TerminalLine rest{current.bytes.substr(at + skip), current.width - widthBefore - static_cast<int>(skip)};
    current.bytes.resize(at);
    current.width = widthBefore;
    finish();
    current = std::move(rest);
  };
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = nextCodePoint(utf8, pos);
    if (breaks && isBreak(cp)) {
      if (cp == '\r' && pos < utf8.size() && utf8[pos] == '\n') ++pos;
      finish();
      wrapped = false;
      continue;
    }
    const Glyph g = glyph(cp);
    const bool mayBreakBefore = current.width > 0 && cp != ' ' && !noLineStart(cp) && !noLineEnd(lastCp) &&
                                (g.width == 2 || lastWidth == 2);
    if (current.width + g.width > columns && current.width > 0) {
      if (cp == ' ') {
        // The line is full just before a space: it ends there, the space with it.
        finish();
        wrapped = true;
        continue;
      }
      if (mayBreakBefore) {
        finish();
      } else if (breakAt != std::string::npos) {
        cutAt(breakAt, widthBeforeBreak, breakSkips);
      } else if (noLineStart(cp) && lastBytes > 0 && current.bytes.size() > lastBytes) {
        cutAt(current.bytes.size() - lastBytes, current.width - lastWidth, 0);
      } else {
        finish();
      }
      wrapped = true;
    } else if (mayBreakBefore) {
      breakAt = current.bytes.size();
      widthBeforeBreak = current.width;
      breakSkips = 0;
    }
    // A space where a long line was cut is not carried to the start of the next.
    if (cp == ' ' && wrapped && current.width == 0) continue;
    if (cp == ' ') {
      breakAt = current.bytes.size();
      widthBeforeBreak = current.width;
      breakSkips = 1;
    }
    current.bytes += g.bytes;
    current.width += g.width;
    lastBytes = g.bytes.size();
    lastWidth = g.width;
    lastCp = cp;
  }
  lines.push_back(std::move(current));
  return lines;
}

std::string environmentCodeset() {
  const locale_t env = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (env != static_cast<locale_t>(nullptr)) {
    std::string codeset = nl_langinfo_l(CODESET, env);
    freelocale(env);
    return codeset;
  }
  // A locale this machine does not have still names the terminal's codeset ("ja_JP.UTF-8").
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const char* value = std::getenv(variable); value && *value) {
      name = value;
      break;
    }
  }
  const auto dot = name.find('.');
  if (dot == std::string::npos) return "ANSI_X3.4-1968";
  return name.substr(dot + 1, name.find('@', dot) == std::string::npos ? std::string::npos : name.find('@', dot) - dot - 1);
}

}  // namespace platform::text
