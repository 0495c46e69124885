// What a screen's prompt offers and what a typed line means, on the program's own layouts.
#include <gtest/gtest.h>

#include "platform/text/choices.h"
#include "platform/text/terminal_strings.h"
#include "tests/platform/probe_dialog.h"

namespace platform::text {
namespace {

using platform::testing::ProbeDialog;
using platform::testing::Rig;

// Runs `look` on the main screen once it waits for the user, filled as the program fills it.
void onMainScreen(bool english, const std::function<void(ProbeDialog&)>& look) {
  // The dialog runs here from start to end, so the lambdas may capture locals and parameters by
  // reference. Both the init handler and the script entry must be in place before doModal, which
  // is what sets them going.
  Rig rig;
  ProbeDialog dlg(rig.platform, res::kLayoutMain, "main");
  dlg.init = [&](ProbeDialog& d) {
    // Without this step the buttons keep the layout's own Japanese labels, which the second half
    // of the first test relies on.
    if (english) {
      d.setText(1, "Update");
      d.setText(2, "Cancel");
    }
    // The two entries differ in ID and version. They get indices 0 and 1, and a user types them as
    // 1 and 2.
    d.listAppend(1001, "SCSI Port0 ID2 KOLVAR  KV930             Ver.1.00 ");
    d.listAppend(1001, "SCSI Port0 ID4 KOLVAR  KV930             Ver.1.10 ");
    // The ampersand marks A as the access key. The expected menu label has lost it: "(&A)" becomes
    // "(A)", and the key is a lower-case a.
    d.appendSystemMenuItem(16, "Version information(Updater) (&A)...");
    d.setFocus(2);
    return false;
  };
  // The checks in `look` need a live, waiting dialog. The scripted Escape is what then lets
  // doModal return.
  rig.script.then("main", {UserInput::Escape, 0}, [&] { look(dlg); });
  dlg.doModal();
}

// Puts a whole group into one string, so a single comparison covers keys, labels, order and the
// Enter and Esc marks. Each choice adds a space after itself, so expected strings end in one, as
// in "u=Update c=Cancel(enter)(esc) ".
std::string keysOf(const std::vector<Choice>& group) {
  std::string out;
  for (const Choice& c : group) out += c.key + "=" + c.label + (c.enter ? "(enter)" : "") + (c.escape ? "(esc)" : "") + " ";
  return out;
}

TEST(Choices, ButtonsGetTheirOwnLettersEntriesTheirNumbersAndTheMenuItsAccessKey) {
  onMainScreen(true, [](ProbeDialog& d) {
    const Choices c = choicesOf(d);
    // The hidden rescan button is not offered; Enter presses the focused Cancel.
    EXPECT_EQ(keysOf(c.buttons), "u=Update c=Cancel(enter)(esc) ");
    EXPECT_EQ(c.listId, 1001);
    EXPECT_FALSE(c.dropDown);
    // An assertion that stops the test, because the next lines index entry 1.
    ASSERT_EQ(c.entries.size(), 2u);
    // Keys count from 1 as the user sees them, indices from 0 as the list holds them.
    EXPECT_EQ(c.entries[1].key, "2");
    EXPECT_EQ(c.entries[1].index, 1);
    EXPECT_EQ(keysOf(c.menu), "a=Version information(Updater) (A)... ");
    EXPECT_TRUE(c.closeBox);
  });
  // Japanese labels have no letter of their own: each button keeps the letter it has in English, so
  // the menu keeps its access key as well.
  onMainScreen(false, [](ProbeDialog& d) {
    const Choices c = choicesOf(d);
    EXPECT_EQ(keysOf(c.buttons), "u=実行 c=キャンセル(enter)(esc) ");
    EXPECT_EQ(keysOf(c.menu), "a=Version information(Updater) (A)... ");
  });
}

TEST(Choices, EscOnTheTransferScreenIsItsCancelButton) {
  Rig rig;
  ProbeDialog dlg(rig.platform, res::kLayoutTransfer, "transfer");
  dlg.init = [](ProbeDialog& d) {
    d.setFocus(1014);
    return false;
  };
  rig.script.then("transfer", {UserInput::Escape, 0}, [&] {
    const Choices c = choicesOf(dlg);
    EXPECT_EQ(keysOf(c.buttons), "p=はい c=キャンセル(enter)(esc) ");
    EXPECT_FALSE(c.closeBox);
    // A list id of 0 means the screen offers no list to pick from.
    EXPECT_EQ(c.listId, 0);
  });
  dlg.doModal();
}

// Turns a reading into one line of text that a table can hold. Anything but Input returns early,
// so the input's fields are looked at only where the reading carries one.
std::string describe(const Reading& r) {
  switch (r.what) {
    case Reading::Nothing:
      return "nothing";
    case Reading::Help:
      return "help";
    case Reading::Unknown:
      return "unknown: " + r.problem;
    case Reading::Input:
      break;
  }
  std::string out;
  switch (r.input.kind) {
    case UserInput::Command:
      // The notification is printed as its number: picking an entry reads as 1, "double" as 2,
      // "leave" as 3 and "close-up" as 4.
      out = "command " + std::to_string(r.input.id) + " notify " + std::to_string(static_cast<int>(r.input.notify));
      break;
    case UserInput::Enter:
      out = "enter";
      break;
    case UserInput::Escape:
      out = "escape";
      break;
    case UserInput::CloseBox:
      out = "close box";
      break;
    case UserInput::SystemCommand:
      out = "system " + std::to_string(r.input.id);
      break;
  }
  // The pick is named by its index, so typing "2" ends in "after picking 1". A bare "double" picks
  // nothing and gets no suffix.
  if (r.pickList) out += " after picking " + std::to_string(r.pickIndex);
  return out;
}

TEST(Choices, ATypedLineIsOneChoiceWithTheKeysItHoldsOrLetsGo) {
  onMainScreen(true, [](ProbeDialog& d) {
    const Choices c = choicesOf(d);
    struct Case {
      const char* line;
      const char* means;
      KeyState keys;  // held afterwards, from none held before
    };
    // The members stand in the order Shift, Ctrl, Alt.
    const KeyState none{}, all{true, true, true}, shiftAlt{true, false, true};
    // Key changes apply from left to right: "+sca -c" presses three keys and lets Ctrl go, leaving
    // Shift+Alt. With no choice on the line that reads as nothing, whereas a blank line is Enter.
    const Case cases[] = {
        {"u", "command 1 notify 0", none},
        {"U", "command 1 notify 0", none},
        {"", "enter", none},
        {"   ", "enter", none},
        {"2", "command 1001 notify 1 after picking 1", none},
        {"+sa u", "command 1 notify 0", shiftAlt},
        {"+sca", "nothing", all},
        {"+sca -c", "nothing", shiftAlt},
        {"double 1", "command 1001 notify 2 after picking 0", none},
        {"double", "command 1001 notify 2", none},
        {"close-up", "command 1001 notify 4", none},
        {"leave", "command 1001 notify 3", none},
        {"esc", "escape", none},
        {"close", "close box", none},
        {"a", "system 16", none},
        {"menu 61536", "system 61536", none},
        {"?", "help", none},
        {"x", "unknown: there is no choice x", none},
        {"9", "unknown: there is no entry 9", none},
        {"double 9", "unknown: there is no entry 9", none},
        {"u c", "unknown: one choice at a time", none},
        {"+x", "unknown: there is no choice +x", none},
    };
    for (const Case& k : cases) {
      // Every case starts from no held keys, so no row depends on the one before it.
      const Reading r = readLine(k.line, c, none, kEnglishStrings);
      EXPECT_EQ(describe(r), k.means) << "\"" << k.line << "\"";
      // Checked for refused lines too: "+x" must leave no key held.
      EXPECT_EQ(heldNames(r.keys), heldNames(k.keys)) << "\"" << k.line << "\"";
    }
    // In Japanese what was not understood is said in Japanese too, with what was typed.
    EXPECT_EQ(describe(readLine("x", c, none, kJapaneseStrings)), "unknown: 選択肢 x はありません");
    EXPECT_EQ(describe(readLine("9", c, none, kJapaneseStrings)), "unknown: リストに項目 9 はありません");
    EXPECT_EQ(describe(readLine("u c", c, none, kJapaneseStrings)), "unknown: 一度に選べるのは一つです");
    // Keys held before a line stay held unless it lets them go.
    EXPECT_EQ(heldNames(readLine("u", c, all, kEnglishStrings).keys), "Shift+Ctrl+Alt");
  });
}

TEST(Choices, WhatIsTypedForAnInputReadsBackAsThatInput) {
  onMainScreen(true, [](ProbeDialog& d) {
    // A SelChange input carries no entry number, so the entry to type comes from the dialog's
    // selection. Selecting index 1 is what the pickIndex check below expects back.
    d.listSelect(1001, 1);
    const Choices c = choicesOf(d);
    const std::vector<UserInput> inputs = {
        {UserInput::Command, 1, Notify::Clicked},      {UserInput::Command, 2, Notify::Clicked},
        {UserInput::Command, 1001, Notify::SelChange}, {UserInput::Command, 1001, Notify::DblClick},
        {UserInput::Command, 1001, Notify::KillFocus}, {UserInput::Command, 1001, Notify::CloseUp},
        {UserInput::SystemCommand, 16},                {UserInput::SystemCommand, 61536},
        {UserInput::Enter, 0},
    };
    for (const UserInput& in : inputs) {
      const std::string keys = keysFor(in, d, c);
      // Both checks stop the test, since back() on an empty string is undefined and the code below
      // cuts off the last character.
      ASSERT_FALSE(keys.empty());
      ASSERT_EQ(keys.back(), '\r');
      // readLine takes a line without its Enter, so the carriage return is removed first.
      const Reading r = readLine(keys.substr(0, keys.size() - 1), c, {}, kEnglishStrings);
      ASSERT_EQ(r.what, Reading::Input) << keys;
      EXPECT_EQ(r.input.kind, in.kind) << keys;
      EXPECT_EQ(r.input.id, in.id) << keys;
      EXPECT_EQ(r.input.notify, in.notify) << keys;
      if (in.notify == Notify::SelChange) {
        EXPECT_EQ(r.pickIndex, 1) << keys;
      }
    }
    // The keys that act at once, and what the prompt cannot give.
    EXPECT_EQ(keysFor({UserInput::Escape, 0}, d, c), "\x1b");
    EXPECT_EQ(keysFor({UserInput::CloseBox, 0}, d, c), "\x04");
    // An empty string is the answer for an input that has no choice on the screen.
    EXPECT_EQ(keysFor({UserInput::Command, 1002, Notify::Clicked}, d, c), "") << "the hidden rescan button";
  });
}

TEST(Choices, HeldKeysAreTypedAsTheirChanges) {
  const KeyState none{}, all{true, true, true};
  // The first argument is what is held now, the second what should be held. Equal states need no
  // typing.
  EXPECT_EQ(keyChanges(none, none), "");
  EXPECT_EQ(keyChanges(none, all), "+sca");
  EXPECT_EQ(keyChanges(all, KeyState{true, false, true}), "-c");
  // Presses come before releases, each group under one sign: going from Ctrl to Shift+Alt gives
  // "+sa -c".
  EXPECT_EQ(keyChanges(KeyState{false, true, false}, KeyState{true, false, true}), "+sa -c");
  EXPECT_EQ(heldNames(none), "none");
  EXPECT_EQ(heldNames(KeyState{true, false, true}), "Shift+Alt");
}

}  // namespace
}  // namespace platform::text
