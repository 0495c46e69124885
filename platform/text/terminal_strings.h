#pragma once
// The terminal back end's own words (besides the screens' texts, which come from the program), in
// the language of the screens: at first the system locale's (Japanese for a Japanese one, else
// English), then the one the user picks on the terms screen. Key names (Enter,
// Esc, Space, PgDn, Ctrl+L), the letters and what is typed stay the same in both. %1, %2, %3 stand
// for the first and last line of a page and the lines of the whole text.
#include <string>
#include <string_view>

namespace platform::text {

struct KeyHint {
  std::string_view screen;
  std::string_view text;
};

struct TerminalStrings {
  std::string_view pickFromList;  // after "[1-3] "
  std::string_view help;          // after "[?] "
  KeyHint hints[3];               // the prompts where the program reads the keyboard
  std::string_view letGo;         // after a hint
  std::string_view keysHeld;      // before the held keys' names
  std::string_view noKeys;        // no key held
  std::string_view helpLines[11];
  std::string_view refused;       // a line that held characters no choice is made of
  std::string_view unknown;       // after "? " and what was not understood
  std::string_view boxTakes;      // a message box's refusal
  std::string_view boxHelp;
  std::string_view emptyList;
  std::string_view more, end;            // below a page of a long text
  std::string_view moreShort, endShort;  // the same on a narrow terminal
  std::string_view noEntry, noChoice, oneAtATime;  // what was not understood; %1 is what was typed
};

inline constexpr TerminalStrings kEnglishStrings{
    "pick from the list",
    "help",
    {{"terms", "+sca: hold Shift+Ctrl+Alt as you agree (the next screen then shows the image's version)"},
     {"notice", "+sca: hold Shift+Ctrl+Alt as you go on (each drive found then shows its fourth revision character)"},
     {"main", "+sa: hold Shift+Alt as you update (the update runs even when the drive's firmware is not older); "
              "+sca: Shift+Ctrl+Alt while the list is made anew (its fourth revision characters)"}},
    "; -sca lets go",
    "Keys held: ",
    "none",
    {
        "Type a choice and press Enter:",
        "  a letter     the push button of that letter; Enter alone presses the one marked (Enter)",
        "  a number     picks that entry of the list",
        "  Esc          the cancel command of the screen; Ctrl+C as well",
        "  Ctrl+D       the close box (screens with a title bar); also: close",
        "  +s +c +a     hold Shift, Ctrl, Alt (together: +sca); -s -c -a let go; keys stay held until let go",
        "  double [N]   a double click on entry N of the list (or on its selection)",
        "  close-up     the drop-down list closes without a change",
        "  leave        the focus leaves the list",
        "  menu N       system command N",
        "  Space, PgDn, PgUp   page through a long text; Ctrl+L shows the screen again",
    },
    "? type the letter or number of a choice (? says what can be typed)",
    " (? says what can be typed)",
    "? a message box takes Enter (OK), Esc and held keys only",
    "Enter: OK; Esc or Ctrl+D: close; +s +c +a hold Shift, Ctrl, Alt; -s -c -a let go",
    "  (the list is empty)",
    "-- more: Space or PgDn (lines %1-%2 of %3) --",
    "-- end of the text (lines %1-%2 of %3); PgUp goes back --",
    "-- more (%1-%2/%3) --",
    "-- end (%1-%2/%3) --",
    "there is no entry %1",
    "there is no choice %1",
    "one choice at a time",
};

inline constexpr TerminalStrings kJapaneseStrings{
    "リストから選択",
    "ヘルプ",
    {{"terms", "+sca: Shift+Ctrl+Alt を押したまま同意します（次の画面にイメージのバージョンが出ます）"},
     {"notice", "+sca: Shift+Ctrl+Alt を押したまま次へ進みます（見つかった各ドライブにリビジョンの 4 文字目が出ます）"},
     {"main", "+sa: Shift+Alt を押したままアップデートします（ドライブのファームウェアが古くなくても"
              "アップデートします）。+sca: リストを作り直す間 Shift+Ctrl+Alt を押します（リビジョンの 4 文字目）"}},
    "。-sca で離します",
    "押したままのキー: ",
    "なし",
    {
        "選択肢を入力して Enter を押してください:",
        "  英字         その英字のボタン。Enter だけなら (Enter) の付いたボタン",
        "  数字         リストのその項目を選択",
        "  Esc          画面のキャンセル。Ctrl+C も同じ",
        "  Ctrl+D       クローズボックス（タイトルバーのある画面）。close と入力しても同じ",
        "  +s +c +a     Shift、Ctrl、Alt を押したままにします（同時に: +sca）。-s -c -a で離します",
        "  double [N]   リストの項目 N（または選択中の項目）をダブルクリック",
        "  close-up     ドロップダウンリストを変更せずに閉じます",
        "  leave        フォーカスがリストから離れます",
        "  menu N       システムコマンド N",
        "  Space, PgDn, PgUp   長い文章のページ送り。Ctrl+L で画面をもう一度表示",
    },
    "? 選択肢の英字か数字を入力してください（? で入力できるものを表示します）",
    "（? で入力できるものを表示します）",
    "? メッセージボックスでは Enter（OK）、Esc と押したままのキーだけが使えます",
    "Enter: OK。Esc か Ctrl+D: 閉じる。+s +c +a で Shift、Ctrl、Alt を押したまま、-s -c -a で離します",
    "  （リストは空です）",
    "-- 続き: Space か PgDn（%3 行中 %1-%2 行）--",
    "-- 終わり（%3 行中 %1-%2 行）。PgUp で戻ります --",
    "-- 続き (%1-%2/%3) --",
    "-- 終わり (%1-%2/%3) --",
    "リストに項目 %1 はありません",
    "選択肢 %1 はありません",
    "一度に選べるのは一つです",
};

// `text` with %1, %2 and %3 replaced.
inline std::string filledIn(std::string_view text, const std::string& a, const std::string& b, const std::string& c) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') {
      out += text[i + 1] == '1' ? a : text[i + 1] == '2' ? b : c;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace platform::text
