// The headless back end's desktop services and window state: events, virtual time, progress bars,
// the system menu.
#include <gtest/gtest.h>

#include "platform/progress_model.h"
#include "probe_dialog.h"

namespace platform::testing {
namespace {

using headless::TimeLimitReached;

// Stepping past either end starts over at the opposite end and drops the excess, while landing
// exactly on an end counts as inside. From 158 in 0..160 the bar shows 159 and 160, then 0. In
// 10..20 with step 4, 18 + 4 = 22 lies outside, so it goes to 10, not 12. With step -3, 1 - 3 = -2
// lies below 0, so it goes to 10.
TEST(ProgressModel, StepsClampsAndStartsOverPastTheEnds) {
  struct Case {
    int lo, hi, step, from;
    std::vector<int> steps;  // positions after each stepIt
  };
  for (const Case& c : {
           Case{0, 160, 1, 158, {159, 160, 0, 1}},
           Case{10, 20, 4, 10, {14, 18, 10, 14}},  // the excess is not carried over
           Case{0, 100, 10, 95, {0}},
           Case{0, 10, -3, 4, {1, 10, 7}},  // below the minimum: over at the maximum
       }) {
    ProgressModel bar;
    bar.setRange(c.lo, c.hi);
    bar.step = c.step;
    bar.setPos(c.from);
    std::vector<int> seen;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      bar.stepIt();
      seen.push_back(bar.pos);
    }
    EXPECT_EQ(seen, c.steps) << c.lo << ".." << c.hi << " step " << c.step;
  }
  // Setting a position clamps it, unlike stepping, which starts over. Narrowing the range pulls
  // the present position in as well: 100 becomes 50 once the range is 0..50.
  ProgressModel bar;
  bar.setPos(250);
  EXPECT_EQ(bar.pos, 100);  // default range 0..100
  bar.setRange(0, 50);
  EXPECT_EQ(bar.pos, 50);
  bar.setPos(-5);
  EXPECT_EQ(bar.pos, 0);
}

TEST(HeadlessPlatform, EventCreationFailsAsOftenAsAsked) {
  headless::QueueScript script;
  headless::HeadlessPlatform platform(script);
  // A positive count is used up by the attempts themselves, so the third one succeeds. A count of
  // -1 does not run out and lasts until 0 is set.
  platform.failEventCreations(2);
  EXPECT_EQ(platform.createEvent(), nullptr);
  EXPECT_EQ(platform.createEvent(), nullptr);
  EXPECT_NE(platform.createEvent(), nullptr);
  platform.failEventCreations(-1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(platform.createEvent(), nullptr);
  platform.failEventCreations(0);
  EXPECT_NE(platform.createEvent(), nullptr);
}

TEST(HeadlessPlatform, ChosenEventCreationsFailBesidesTheNextOnes) {
  headless::QueueScript script;
  headless::HeadlessPlatform platform(script);
  // Numbers start at 1 and failed attempts count too: attempts 2 and 4 give null, while 1, 3 and 5
  // give an event.
  platform.failEventCreationNumber(2);
  platform.failEventCreationNumber(4);
  std::vector<bool> made;
  for (int i = 0; i < 5; ++i) made.push_back(platform.createEvent() != nullptr);
  EXPECT_EQ(made, (std::vector<bool>{true, false, true, false, true}));
}

TEST(HeadlessPlatform, SystemCommandsTheScreenLeavesGetTheWindowSystemsHandling) {
  // The screen's handler sees every command first; the window system's close then closes the dialog
  // the usual way (its cancel command), whatever the four lowest bits; moving changes nothing the
  // screen sees, and the program's own commands are the screen's alone.
  struct Keeps : ProbeDialog {
    using ProbeDialog::ProbeDialog;
    // Only records the command. The ProbeDialog handler would end the screen with the id as its
    // result, and the window system's own handling, which is what is tested here, could not be
    // seen.
    void sysCommandEvent(unsigned id) override { calls.push_back("sys " + std::to_string(id)); }
  };
  struct Case {
    unsigned id;
    std::vector<std::string> calls;  // the script's Escape comes after, if the screen still waits
  };
  // The handler gets the id unmasked: 0xF063 arrives as 61539, yet 0xF063 & 0xFFF0 is 0xF060, so
  // it closes like 0xF060. In the last three cases the "cancel" comes from the Escape step
  // instead.
  for (const Case& c : {Case{0xF060, {"sys 61536", "cancel"}}, Case{0xF063, {"sys 61539", "cancel"}},
                        Case{0xF010, {"sys 61456", "cancel"}}, Case{0xF020, {"sys 61472", "cancel"}},
                        Case{16, {"sys 16", "cancel"}}}) {
    SCOPED_TRACE(c.id);
    Rig rig;
    // Escape is queued for every id, because a command that does not close the screen leaves it
    // waiting, and a script without a step for it would stall.
    rig.script.then("main", {UserInput::SystemCommand, static_cast<int>(c.id)}).press("main", UserInput::Escape);
    Keeps dlg(rig.platform, res::kLayoutMain, "main");
    EXPECT_EQ(dlg.doModal(), kIdCancel);
    EXPECT_EQ(dlg.calls, c.calls);
    EXPECT_EQ(rig.script.done(), (c.id & 0xFFF0) != 0xF060) << "the close needs no Escape";
  }
}

TEST(VirtualClock, AWakeUpRunsWhenTimeReachesItEvenInsideALongerSleep) {
  headless::VirtualClock clock;
  std::vector<std::uint64_t> woke;
  // The wake-ups are registered out of order on purpose: they must run by due time. Each one
  // records the clock as it runs, so the list shows that time stands at 1000 and 2500 during the
  // calls, not already at the end of the sleep.
  clock.wakeAt(2500, [&] { woke.push_back(clock.nowMs()); });
  clock.wakeAt(1000, [&] { woke.push_back(clock.nowMs()); });
  clock.wakeAt(9000, [&] { woke.push_back(clock.nowMs()); });
  clock.sleep(999);
  EXPECT_TRUE(woke.empty());
  // Goes from 999 to 3999, which passes 1000 and 2500 but not 9000.
  clock.sleep(3000);
  EXPECT_EQ(woke, (std::vector<std::uint64_t>{1000, 2500}));
  EXPECT_EQ(clock.nowMs(), 3999u) << "the sleep still takes its whole time";
  clock.setLimit(5000);
  // The limit is a point in time, not a length: 3999 + 6000 = 9999 lies beyond 5000. The wake-up
  // at 9000 lies beyond it too and must not run.
  EXPECT_THROW(clock.sleep(6000), TimeLimitReached);
  EXPECT_EQ(woke.size(), 2u) << "nothing beyond the limit";
}

TEST(HeadlessPlatform, WaitsAdvanceVirtualTimeUpToTheLimit) {
  headless::QueueScript script;
  headless::HeadlessPlatform platform(script);
  platform.virtualClock().setLimit(50000);
  auto event = platform.createEvent();
  // Nobody signals the event, so each wait runs out its time on the virtual clock: 30000 + 20000 =
  // 50000. Waits and sleeps share that clock, so after this one more millisecond of either throws.
  event->wait(30000);
  event->wait(20000);  // exactly at the limit is still allowed
  EXPECT_EQ(platform.clock().nowMs(), 50000u);
  EXPECT_THROW(event->wait(1), TimeLimitReached);
  EXPECT_THROW(platform.clock().sleep(1), TimeLimitReached);
  EXPECT_TRUE(platform.clock().isVirtual());
}

TEST(HeadlessPlatform, KeyboardReadAsksTheScriptFirst) {
  struct Keys : headless::QueueScript {
    headless::HeadlessPlatform* platform = nullptr;
    void onKeyboardRead() override { platform->setKeys({true, true, true}); }
  } script;
  headless::HeadlessPlatform platform(script);
  // The platform needs the script when it is built, so the way back is set afterwards. It must be
  // set before keyboard() is called, since the hook runs inside that call and uses the pointer.
  script.platform = &platform;
  const KeyState keys = platform.keyboard();
  EXPECT_TRUE(keys.shift && keys.ctrl && keys.alt);
}

TEST(HeadlessPlatform, MessageBoxesAreSeenAndKeptInOrderWithTheirDetails) {
  headless::QueueScript script;
  std::vector<std::string> seen;
  script.messageBoxHook = [&](int index, std::string_view text) {
    seen.push_back(std::to_string(index) + " " + std::string(text));
  };
  headless::HeadlessPlatform platform(script);
  platform.messageBox(nullptr, "Updater", "first", Icon::Exclamation);
  platform.messageBox(nullptr, "ASPI Check", "second", Icon::Stop, "why and what to do");
  EXPECT_EQ(seen, (std::vector<std::string>{"0 first", "1 second"}));

  // Each box is kept as shown, its detail with it.
  const auto& boxes = platform.messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].detail, "");
  EXPECT_EQ(boxes[1].caption, "ASPI Check");
  EXPECT_EQ(boxes[1].text, "second");
  EXPECT_EQ(boxes[1].icon, Icon::Stop);
  EXPECT_EQ(boxes[1].detail, "why and what to do");
}

TEST(HeadlessWindow, HoldsLayoutStateMenusIconsAndFonts) {
  Rig rig;
  // Button 1 reaches okEvent, so the checks in the ok handler run while the screen is up. Each of
  // the two screens takes one step.
  rig.script.click("main", 1).click("transfer", 1);
  for (int layout : {res::kLayoutMain, res::kLayoutTransfer}) {
    const bool main = layout == res::kLayoutMain;
    ProbeDialog dlg(rig.platform, layout, main ? "main" : "transfer");
    dlg.init = [](ProbeDialog& d) {
      d.appendSystemMenuItem(16, "Version information(Updater) (&A)...");
      d.setIcon(res::kIconApp);
      d.setFont(1, FontSpec{"arial", 17, 0, 600, 0});
      return true;
    };
    dlg.ok = [&](ProbeDialog& d) {
      auto& w = d.headless();
      EXPECT_TRUE(w.shown());
      EXPECT_EQ(w.iconId(), res::kIconApp);
      // Stops the handler before the missing font would be dereferenced.
      ASSERT_NE(w.control(1)->font, std::nullopt);
      EXPECT_EQ(w.control(1)->font->face, "arial");
      // Only a screen with a title bar has a system menu.
      EXPECT_EQ(d.hasSystemMenu(), main);
      // The init handler appends the item on both layouts; without a system menu the call adds
      // nothing.
      EXPECT_EQ(w.systemMenuItems().size(), main ? 1u : 0u);
      if (main) {
        EXPECT_FALSE(w.isVisible(1002));  // created hidden
      }
      d.endDialog(1);
    };
    EXPECT_EQ(dlg.doModal(), 1);
    EXPECT_EQ(dlg.calls, std::vector<std::string>{"ok"});
  }
}

// A query or a change aimed at a control of another kind, or at an id the screen lacks, reads as
// nothing there and changes nothing.
TEST(HeadlessWindow, ControlsOfAnotherKindOrUnknownIdsAnswerNothing) {
  Rig rig;
  rig.script.click("terms", 1);
  ProbeDialog dlg(rig.platform, res::kLayoutTerms, "terms");
  dlg.ok = [](ProbeDialog& d) {
    auto& w = d.headless();
    constexpr int kButton = 1, kEdit = 1000, kDropDown = 1016, kUnknown = 4242;
    w.comboSelect(kDropDown, 1);
    w.setText(kEdit, "terms text");
    for (const int id : {kButton, kEdit, kUnknown}) {
      SCOPED_TRACE(id);
      w.listAppend(id, "entry");
      w.listSelect(id, 0);
      EXPECT_EQ(w.listSelection(id), -1);
      EXPECT_EQ(w.comboCount(id), 0);
      EXPECT_EQ(w.comboSelection(id), -1);
      EXPECT_EQ(w.comboItem(id, 0), "");
      w.progressSetPos(id, 40);
      EXPECT_EQ(w.progressPos(id), 0);
    }
    // A drop-down takes no text and is no list box; its own selection is untouched by all of the above.
    w.setText(kDropDown, "typed");
    EXPECT_EQ(w.comboSelection(kDropDown), 1);
    EXPECT_EQ(w.text(kDropDown), "Japanese");  // the entries sorted: English, Japanese
    EXPECT_EQ(w.listSelection(kDropDown), -1);
    EXPECT_EQ(w.comboCount(kDropDown), 2);
    EXPECT_EQ(w.comboItem(kDropDown, 2), "");
    EXPECT_EQ(w.comboItem(kDropDown, -1), "");
    EXPECT_EQ(w.text(kEdit), "terms text");
    // An unknown id has no text, is not visible and cannot take the focus.
    w.setFocus(kButton);
    w.setFocus(kUnknown);
    EXPECT_EQ(w.focus(), kButton);
    w.setText(kUnknown, "x");
    EXPECT_EQ(w.text(kUnknown), "");
    w.setVisible(kUnknown, true);
    EXPECT_FALSE(w.isVisible(kUnknown));
    d.endDialog(1);
  };
  EXPECT_EQ(dlg.doModal(), 1);
}

}  // namespace
}  // namespace platform::testing
