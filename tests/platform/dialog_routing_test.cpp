// How user input reaches a screen's handlers: Enter, Escape, the close box, clicks, system commands.
#include <gtest/gtest.h>

#include "probe_dialog.h"

namespace platform::testing {
namespace {

using headless::QueueScript;

// Plays scripted input to a modal screen and checks which handlers ran and what doModal returned.
// The probe dialog records each handler call as a short text, and its init, timer and command
// hooks let a test prepare or end the screen. Where input may be ignored, the script goes on with
// a click on this id, so that the screen ends and the test reports a difference instead of
// waiting.
constexpr int kFallback = 999;  // a last command that ends the screen when the input under test did not

struct RoutingCase {
  const char* what;
  int layout;
  int focus;  // 0: the focus the screen opens with
  UserInput input;
  std::vector<std::string> calls;
  int result;
};

// Found by GoogleTest through argument lookup, so that a failure shows the case's description and
// not its raw bytes.
void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.what; }

// The table below registers as Inputs/Routing, which leaves the name Routing free for the plain
// tests further down.
class Routing : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(Routing, ReachesTheRightHandler) {
  const RoutingCase& c = GetParam();
  Rig rig;
  rig.script.then("", c.input).click("", kFallback);
  ProbeDialog dlg(rig.platform, c.layout, "probe");
  // Returning true leaves the initial focus to the platform, while false keeps the one set here.
  dlg.init = [&](ProbeDialog& d) {
    if (c.focus == 0) return true;
    d.setFocus(c.focus);
    return false;
  };
  EXPECT_EQ(dlg.doModal(), c.result);
  EXPECT_EQ(dlg.calls, c.calls);
}

// The only call recorded when the input under test reached no handler.
const std::vector<std::string> kFellThrough = {"command 999"};

// Enter presses the focused button, or the screen's default when the focus is elsewhere. Ids 1 and
// 2 arrive as ok and cancel, other ids as a command with their number. The default is 1 in the
// terms layout and 2 in the main one.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Routing,
    ::testing::Values(
        // Layout 134 opens on its first tab stop, button 1, which is not the default button.
        RoutingCase{"enter on the focused button", res::kLayoutTransfer, 0, {UserInput::Enter}, {"ok"}, 1},
        RoutingCase{"enter on the focused default", res::kLayoutTransfer, 1014, {UserInput::Enter}, {"command 1014"}, 1014},
        RoutingCase{"enter off a button: default", res::kLayoutTerms, 1016, {UserInput::Enter}, {"ok"}, 1},
        RoutingCase{"enter off a button: default 2", res::kLayoutMain, 1001, {UserInput::Enter}, {"cancel"}, 2},
        RoutingCase{"escape", res::kLayoutTerms, 0, {UserInput::Escape}, {"cancel"}, 2},
        RoutingCase{"escape without a title bar", res::kLayoutTransfer, 0, {UserInput::Escape}, {"cancel"}, 2},
        RoutingCase{"close box", res::kLayoutMain, 0, {UserInput::CloseBox}, {"cancel"}, 2},
        RoutingCase{"no close box without a title bar", res::kLayoutResult, 0, {UserInput::CloseBox}, kFellThrough, kFallback},
        RoutingCase{"click 1", res::kLayoutMain, 0, {UserInput::Command, 1}, {"ok"}, 1},
        RoutingCase{"click 2", res::kLayoutTransfer, 0, {UserInput::Command, 2}, {"cancel"}, 2},
        RoutingCase{"click on a hidden button", res::kLayoutMain, 0, {UserInput::Command, 1002}, kFellThrough, kFallback},
        RoutingCase{"system command", res::kLayoutMain, 0, {UserInput::SystemCommand, 16}, {"sys 16"}, 16}),
    [](const ::testing::TestParamInfo<RoutingCase>& param) {
      std::string name = param.param.what;
      // GoogleTest allows only letters, digits and underscores here: "click 1" becomes "click_1".
      // The descriptions must stay distinct after this change, since names may not repeat.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Routing, DisabledScreenSwallowsInputUntilEnabledAgain) {
  Rig rig;
  rig.script.click("", 1).press("", UserInput::Enter).press("", UserInput::Escape);
  ProbeDialog dlg(rig.platform, res::kLayoutTransfer, "transfer");
  dlg.init = [](ProbeDialog& d) {
    d.setInputEnabled(false);
    d.setTimer(1, 500);
    return true;
  };
  dlg.timer = [&](ProbeDialog& d, int) {
    // Stopped at once so that it fires a single time; the expected calls hold one "timer 1".
    d.killTimer(1);
    d.setInputEnabled(true);
    // Queued only now, after input is enabled again. Placed in the script at the start, it would
    // be swallowed like the other three.
    rig.script.click("", 1014);
  };
  EXPECT_EQ(dlg.doModal(), 1014);
  // The three inputs given while disabled were used up and reached no handler.
  EXPECT_EQ(dlg.calls, (std::vector<std::string>{"timer 1", "command 1014"}));
  EXPECT_TRUE(rig.script.done());
}

TEST(Routing, DisabledButtonIsNotPressedByEnterOrClick) {
  Rig rig;
  // Enter and the click both aim at button 1, which init disables; only the third input ends the
  // screen.
  rig.script.press("", UserInput::Enter).click("", 1).click("", kFallback);
  ProbeDialog dlg(rig.platform, res::kLayoutResult, "result");
  dlg.init = [](ProbeDialog& d) {
    d.enableControl(1, false);
    return true;
  };
  EXPECT_EQ(dlg.doModal(), kFallback);
  EXPECT_EQ(dlg.calls, kFellThrough);
}

TEST(Routing, FocusStartsOnTheFirstEnabledVisibleTabStop) {
  struct Case {
    int layout;
    int disable;  // 0: none
    int expected;
  };
  // The terms text field comes before the list in layout 2 but is not a tab stop.
  for (const Case& c : {Case{res::kLayoutTerms, 0, 1}, Case{res::kLayoutTerms, 1, 2},
                        Case{res::kLayoutMain, 1, 2}, Case{res::kLayoutTransfer, 1, 1014}}) {
    Rig rig;
    rig.script.click("", kFallback);
    ProbeDialog dlg(rig.platform, c.layout, "probe");
    // Neither a control id nor -1, so a command handler that never ran cannot pass for a result.
    int focus = -2;
    dlg.init = [&](ProbeDialog& d) {
      // Runs before the focus is chosen: with button 1 disabled, it goes to 2 in the main layout
      // and to 1014 in the transfer one.
      if (c.disable) d.enableControl(c.disable, false);
      return true;
    };
    dlg.command = [&](ProbeDialog& d, int id, Notify) {
      // Read while the screen is still open. The scripted click itself does not move the focus.
      focus = d.focus();
      d.endDialog(id);
    };
    dlg.doModal();
    EXPECT_EQ(focus, c.expected) << "layout " << c.layout << " without " << c.disable;
  }
}

TEST(Routing, SortedDropDownAndScriptedPick) {
  Rig rig;
  // Picks the entry at index 1, Japanese in the sorted list, and reports it as a closing of the
  // list.
  rig.script.select("terms", 1016, 1, Notify::CloseUp);
  ProbeDialog dlg(rig.platform, res::kLayoutTerms, "terms");
  dlg.init = [](ProbeDialog& d) {
    EXPECT_EQ(d.comboCount(1016), 2);
    EXPECT_EQ(d.window()->comboItem(1016, 0), "English");
    EXPECT_EQ(d.window()->comboItem(1016, 1), "Japanese");
    EXPECT_EQ(d.comboSelection(1016), -1);
    d.comboSelect(1016, 0);  // selecting in code notifies nobody
    return true;
  };
  int picked = -2;
  // Starts with a different value, so CloseUp can only come from the notification.
  Notify how = Notify::Clicked;
  dlg.command = [&](ProbeDialog& d, int id, Notify notify) {
    picked = d.comboSelection(id);
    how = notify;
    d.endDialog(id);
  };
  EXPECT_EQ(dlg.doModal(), 1016);
  // A single entry: the selection made by init must not add one of its own.
  EXPECT_EQ(dlg.calls, (std::vector<std::string>{"command 1016"}));
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(how, Notify::CloseUp);
}

}  // namespace
}  // namespace platform::testing
