#include "platform/text/choices.h"

#include <cctype>
#include <set>
#include <sstream>

#include "platform/headless/headless_window.h"
#include "platform/text/terminal_strings.h"
#include "res/layouts.h"

namespace platform::text {
namespace {

// The cast matters for bytes above 0x7F: std::tolower is undefined for negative values other than
// EOF.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A letter for a choice: the first letter of `preferred` and then of its label that no other choice
// has, else the first free letter of the alphabet.
std::string letterFor(std::string_view preferred, std::string_view label, std::set<char>& taken) {
  for (std::string_view text : {preferred, label}) {
    for (char c : text) {
      // insert() tests and reserves the letter in one step. With "Save" and then "Send", the first
      // gets "s" and the second "e".
      if (isLetter(c) && taken.insert(lower(c)).second) return std::string(1, lower(c));
    }
  }
  for (char c = 'a'; c <= 'z'; ++c) {
    if (taken.insert(c).second) return std::string(1, c);
  }
  // With all 26 letters taken the key stays empty. readLine() never looks up an empty word, so
  // such a choice is listed but cannot be typed.
  return {};
}

// A menu entry's text without its access key marks; the access key itself.
std::string menuText(std::string_view text, std::string& accessKey) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "&File" gives "File" with access key "F", and "&&" gives a single "&" with no key. A lone
    // "&" at the very end is kept as text.
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && accessKey.empty()) accessKey = std::string(1, text[i]);
    }
    out += text[i];
  }
  return out;
}

// The button Enter presses: the focused push button, else the default button, else the ok command.
int enterTarget(const res::LayoutSpec& layout, const Window& window) {
  for (const auto& c : layout.controls) {
    if (c.id == window.focus() && c.kind == res::ControlKind::Button) return c.id;
  }
  for (const auto& c : layout.controls) {
    if (c.kind == res::ControlKind::Button && (c.style & res::kDefaultButton)) return c.id;
  }
  return kIdOk;
}

// The push button whose command Esc gives where that is not the cancel button (id 2) itself.
struct EscapeButton {
  int layout;
  int button;
};
constexpr EscapeButton kEscapeButtons[] = {{res::kLayoutTransfer, 1014}};

int escapeButton(int layout) {
  for (const EscapeButton& e : kEscapeButtons)
    if (e.layout == layout) return e.button;
  return kIdCancel;
}

// The letter of each push button, the same in both languages (the Japanese labels have none of
// their own): the English label's.
struct FixedLetter {
  int layout;
  int button;
  const char* letter;
};
constexpr FixedLetter kFixedLetters[] = {
    {res::kLayoutTerms, kIdOk, "a"},         {res::kLayoutTerms, kIdCancel, "c"},
    {res::kLayoutNotice, kIdOk, "n"},        {res::kLayoutNotice, kIdCancel, "c"},
    {res::kLayoutMain, kIdOk, "u"},          {res::kLayoutMain, kIdCancel, "c"},
    {res::kLayoutMain, 1002, "s"},           {res::kLayoutTransfer, kIdOk, "p"},
    {res::kLayoutTransfer, 1014, "c"},       {res::kLayoutResult, kIdOk, "q"},
    {res::kLayoutVersion, kIdOk, "o"},
};

std::string_view fixedLetter(int layout, int button) {
  for (const FixedLetter& f : kFixedLetters)
    if (f.layout == layout && f.button == button) return f.letter;
  return {};
}

bool allDigits(std::string_view s) {
  // An empty string would pass the loop below, and std::stoi in readLine() throws when it gets no
  // digits.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

const Choice* Choices::byKey(std::string_view key) const {
  // Buttons and menu entries have letters and list entries have numbers, so a key cannot match in
  // both sorts of group.
  for (const auto* group : {&buttons, &entries, &menu})
    for (const Choice& c : *group)
      if (c.key == key) return &c;
  return nullptr;
}

Choices choicesOf(const Dialog& dialog) {
  Choices out;
  const Window* window = dialog.window();
  if (!window) return out;
  const res::LayoutSpec& layout = res::layout(dialog.layoutId());
  out.closeBox = (layout.style & res::kTitleBar) != 0;
  std::set<char> taken;
  const int enter = enterTarget(layout, *window);
  const int escape = escapeButton(dialog.layoutId());
  for (const auto& c : layout.controls) {
    if (c.id == res::kNoId || !window->isVisible(c.id)) continue;
    if (c.kind == res::ControlKind::Button) {
      Choice choice;
      choice.kind = Choice::Button;
      choice.id = c.id;
      choice.label = window->text(c.id);
      choice.key = letterFor(fixedLetter(dialog.layoutId(), c.id), choice.label, taken);
      choice.enter = c.id == enter;
      choice.escape = c.id == escape;
      out.buttons.push_back(std::move(choice));
    } else if ((c.kind == res::ControlKind::ListBox || c.kind == res::ControlKind::DropDownList) && !out.listId) {
      out.listId = c.id;
      out.dropDown = c.kind == res::ControlKind::DropDownList;
      std::vector<std::string> items;
      if (out.dropDown) {
        for (int i = 0; i < window->comboCount(c.id); ++i) items.push_back(window->comboItem(c.id, i));
      } else {
        items = dialog.listEntries(c.id);
      }
      for (std::size_t i = 0; i < items.size(); ++i) {
        Choice choice;
        choice.kind = Choice::Entry;
        choice.id = c.id;
        choice.index = static_cast<int>(i);
        choice.key = std::to_string(i + 1);
        choice.label = items[i];
        out.entries.push_back(std::move(choice));
      }
    }
  }
  if (const auto* memory = dynamic_cast<const headless::HeadlessWindow*>(window)) {
    for (const auto& [command, text] : memory->systemMenuItems()) {
      Choice choice;
      choice.kind = Choice::MenuItem;
      choice.id = command;
      std::string access;
      choice.label = menuText(text, access);
      choice.key = letterFor(access, choice.label, taken);
      out.menu.push_back(std::move(choice));
    }
  }
  return out;
}

Reading readLine(std::string_view line, const Choices& choices, const KeyState& held, const TerminalStrings& strings) {
  Reading r;
  r.keys = held;
  std::vector<std::string> words;
  {
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) {
      for (char& c : w) c = lower(c);
      words.push_back(std::move(w));
    }
  }
  std::vector<std::string> action;
  for (const std::string& w : words) {
    const bool modifier = w.size() > 1 && (w[0] == '+' || w[0] == '-') &&
                          w.find_first_not_of("sca", 1) == std::string::npos;
    if (!modifier) {
      action.push_back(w);
      continue;
    }
    const bool hold = w[0] == '+';
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (w[i] == 's') r.keys.shift = hold;
      if (w[i] == 'c') r.keys.ctrl = hold;
      if (w[i] == 'a') r.keys.alt = hold;
    }
    r.keysChanged = true;
  }
  auto unknown = [&](std::string why) {
    r.what = Reading::Unknown;
    r.problem = std::move(why);
    return r;
  };
  auto give = [&](UserInput input) {
    r.what = Reading::Input;
    r.input = input;
    return r;
  };
  auto entry = [&](const std::string& number) -> const Choice* {
    const Choice* c = choices.byKey(number);
    return c && c->kind == Choice::Entry ? c : nullptr;
  };
  if (action.empty()) return words.empty() ? give({UserInput::Enter, 0}) : r;
  const std::string& first = action[0];
  if (first == "?" || first == "help") {
    r.what = Reading::Help;
    return r;
  }
  if (first == "double" && choices.listId && action.size() <= 2) {
    if (action.size() == 2) {
      const Choice* c = entry(action[1]);
      if (!c) return unknown(filledIn(strings.noEntry, action[1], {}, {}));
      r.pickList = c->id;
      r.pickIndex = c->index;
    }
    return give({UserInput::Command, choices.listId, Notify::DblClick});
  }
  if (first == "menu" && action.size() == 2 && allDigits(action[1]) && action[1].size() < 6)
    return give({UserInput::SystemCommand, std::stoi(action[1])});
  if (action.size() > 1) return unknown(std::string(strings.oneAtATime));
  if (first == "esc") return give({UserInput::Escape, 0});
  if (first == "close") return give({UserInput::CloseBox, 0});
  if (first == "close-up" && choices.listId)
    return give({UserInput::Command, choices.listId, Notify::CloseUp});
  if (first == "leave" && choices.listId)
    return give({UserInput::Command, choices.listId, Notify::KillFocus});
  const Choice* c = choices.byKey(first);
  if (!c) return unknown(filledIn(allDigits(first) ? strings.noEntry : strings.noChoice, first, {}, {}));
  switch (c->kind) {
    case Choice::Button:
      return give({UserInput::Command, c->id, Notify::Clicked});
    case Choice::Entry:
      r.pickList = c->id;
      r.pickIndex = c->index;
      return give({UserInput::Command, c->id, Notify::SelChange});
    case Choice::MenuItem:
      return give({UserInput::SystemCommand, c->id});
  }
  return r;
}

std::string keysFor(const UserInput& input, const Dialog& dialog, const Choices& choices) {
  auto find = [&](Choice::Kind kind, int id) -> const Choice* {
    for (const auto* group : {&choices.buttons, &choices.menu})
      for (const Choice& c : *group)
        if (c.kind == kind && c.id == id) return &c;
    return nullptr;
  };
  const Window* window = dialog.window();
  switch (input.kind) {
    case UserInput::Enter:
      return "\r";
    case UserInput::Escape:
      return "\x1b";
    case UserInput::CloseBox:
      return "\x04";
    case UserInput::SystemCommand:
      // The menu letter is preferred. A command the menu does not list is written by number, as
      // "menu 16\r", which readLine() takes back.
      if (const Choice* c = find(Choice::MenuItem, input.id)) return c->key + "\r";
      return "menu " + std::to_string(input.id) + "\r";
    case UserInput::Command:
      break;
  }
  // The entry number comes from the window's present selection, not from `input`, so the selection
  // must already be the one meant. With selection 2, a DblClick gives "double 3\r".
  if (input.id == choices.listId && choices.listId && window) {
    const int selection =
        choices.dropDown ? window->comboSelection(input.id) : window->listSelection(input.id);
    const std::string number = selection >= 0 ? std::to_string(selection + 1) : std::string();
    switch (input.notify) {
      case Notify::SelChange:
        // A selection change cannot be typed without an entry number, whereas a double click below
        // can go without one.
        return number.empty() ? std::string() : number + "\r";
      case Notify::DblClick:
        return number.empty() ? "double\r" : "double " + number + "\r";
      case Notify::CloseUp:
        return "close-up\r";
      case Notify::KillFocus:
        return "leave\r";
      case Notify::Clicked:
        break;
    }
    return {};
  }
  if (input.notify != Notify::Clicked) return {};
  if (const Choice* c = find(Choice::Button, input.id)) return c->key + "\r";
  return {};
}

std::string keyChanges(const KeyState& from, const KeyState& to) {
  std::string hold, release;
  auto note = [&](bool before, bool after, char letter) {
    if (before == after) return;
    (after ? hold : release) += letter;
  };
  note(from.shift, to.shift, 's');
  note(from.ctrl, to.ctrl, 'c');
  note(from.alt, to.alt, 'a');
  std::string out;
  if (!hold.empty()) out += "+" + hold;
  // The space separates the two words for readLine(); a release alone, such as "-c", starts
  // without it.
  if (!release.empty()) out += (out.empty() ? "-" : " -") + release;
  return out;
}

std::string heldNames(const KeyState& keys) {
  std::string out;
  auto add = [&](bool held, const char* name) {
    if (!held) return;
    if (!out.empty()) out += '+';
    out += name;
  };
  add(keys.shift, "Shift");
  add(keys.ctrl, "Ctrl");
  add(keys.alt, "Alt");
  return out.empty() ? "none" : out;
}

}  // namespace platform::text
