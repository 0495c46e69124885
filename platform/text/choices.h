#pragma once
// What a screen offers at its prompt, and what a typed line means: the visible push buttons as
// lettered choices, the entries of its list box or drop-down by number, the entries of its system
// menu, held keys (+s, +c, +a hold Shift, Ctrl, Alt; -s, -c, -a let go), and a few words for what a
// mouse does besides clicking (double, close-up, leave, close, menu). The same table serves a user who
// types and a scripted one, so what is shown is what can be typed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog.h"
#include "platform/platform.h"

namespace platform::text {

struct Choice {
  enum Kind { Button, Entry, MenuItem } kind = Button;
  std::string key;    // what is typed for it: "a", "3"
  std::string label;  // as the screen shows it
  int id = 0;         // push button or list control id; system command id for a menu entry
  int index = -1;     // Entry: its place in the list
  bool enter = false;     // Button: Enter presses it
  bool escape = false;    // Button: Esc gives what it does (the screen's cancel)
};

struct Choices {
  std::vector<Choice> buttons;
  std::vector<Choice> entries;  // of the screen's one list box or drop-down list
  std::vector<Choice> menu;     // the system menu's entries
  int listId = 0;               // 0: no list
  bool dropDown = false;
  bool closeBox = false;        // a title bar with its close box

  const Choice* byKey(std::string_view key) const;
};

Choices choicesOf(const Dialog& dialog);

// What a line typed at a screen's prompt asks for.
struct Reading {
  enum What { Nothing, Input, Help, Unknown } what = Nothing;
  UserInput input;
  int pickList = 0;   // an entry the input picks first
  int pickIndex = -1;
  bool keysChanged = false;  // `keys` holds the keys now held
  KeyState keys;
  std::string problem;       // Unknown: the part not understood
};

struct TerminalStrings;

// `held`: the keys held before the line; `strings`: the back end's own words for what it did not
// understand, in the screens' language.
Reading readLine(std::string_view line, const Choices& choices, const KeyState& held, const TerminalStrings& strings);

// What a user types at the prompt to give `input`: a line ended by "\r", Esc or Ctrl+D. Empty when
// the prompt has nothing that gives it.
std::string keysFor(const UserInput& input, const Dialog& dialog, const Choices& choices);
// The line part that turns the keys held from `from` to `to` ("+sa -c"); empty when they agree.
std::string keyChanges(const KeyState& from, const KeyState& to);
// "Shift+Ctrl+Alt"; "none" when no key is held.
std::string heldNames(const KeyState& keys);

}  // namespace platform::text
