#pragma once
// Text from outside the program (a drive's answer, a file or folder name, a message box's detail) as
// it may go to standard error: a terminal shows it, it does not act on it.
#include <string>
#include <string_view>

namespace platform {

// Every control character and every byte that is not part of a UTF-8 character reads "?", by the rule
// the terminal screens start from; everything else stays as it is. (The screens go on to what only a
// terminal needs: columns, and the characters its codeset or font cannot show.)
std::string stderrText(std::string_view text);

// The next character of `utf8` from `pos` (advanced past it); kNotUtf8 for a byte that does not
// start a well-formed sequence (one byte is consumed): a stray continuation byte, an overlong form, a
// surrogate, a value past Unicode, a cut sequence.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFFu;
char32_t nextCodePoint(std::string_view utf8, std::size_t& pos);
// C0, DEL and the C1 range U+0080 to U+009F: what a terminal would act on rather than show.
constexpr bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace platform
