#pragma once
// The terminal back end's own words (besides the screens' texts, which come from the program), in
// the program's language.
#include <string_view>

namespace platform::text {

struct TerminalStrings {
  // A line that held characters no choice is made of (いいえ typed as such, control characters).
  std::string_view refused;
};

inline constexpr TerminalStrings kEnglishStrings{
    "? type the letter or number of a choice (? says what can be typed)",
};

inline constexpr TerminalStrings kJapaneseStrings{
    "? 選択肢の英字か数字を入力してください（? で入力できるものを表示します）",
};

}  // namespace platform::text
