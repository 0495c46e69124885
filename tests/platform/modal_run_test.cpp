// Modal runs: nesting, the end-of-program request, timers in virtual time, stalled scripts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "probe_dialog.h"

namespace platform::testing {
namespace {

using headless::ScriptStalled;
using headless::TimeLimitReached;

// Reduces the transcript to one short string per line, so that a test can compare the whole order
// of events. Screen lines also carry their action and name; other events give just their kind.
std::vector<std::string> screenEvents(const Rig& rig) {
  std::vector<std::string> seen;
  for (const Json& line : rig.lines()) {
    std::string ev = line["ev"];
    if (ev == "screen") ev += " " + line["action"].get<std::string>() + " " + line["screen"].get<std::string>();
    seen.push_back(ev);
  }
  return seen;
}

TEST(ModalRun, QuitInNestedScreenUnwindsEveryLoopAndOpensNothingAfter) {
  Rig rig;
  rig.script.click("main", 1014).click("transfer", 1);
  rig.script.click("main", 1);  // never asked for: the main screen's loop ends first

  ProbeDialog outer(rig.platform, res::kLayoutMain, "main");
  int innerResult = 0, laterResult = 0;
  bool outerCarriedOn = false;
  // The click on 1014 lands here, so the inner screen runs its loop inside a handler of the outer
  // one. The inner screen takes the click on button 1.
  outer.command = [&](ProbeDialog& d, int, Notify) {
    // Button 1 of the inner screen: ask for the end, then try to show more in the same handler.
    struct Quitter : ProbeDialog {
      using ProbeDialog::ProbeDialog;
      // Does not end its own screen: the -1 that the inner run returns can come from the quit
      // request alone.
      void okEvent() override {
        platform().requestQuit(0);
        messageBox("Updater", "too late", Icon::Exclamation);
        ProbeDialog another(platform(), res::kLayoutResult, "result");
        nestedAfterQuit = another.doModal();
      }
      int nestedAfterQuit = 0;
    } quitter(rig.platform, res::kLayoutTransfer, "transfer");
    innerResult = quitter.doModal();
    EXPECT_EQ(quitter.nestedAfterQuit, -1);
    // The outer handler still runs to its end, but nothing it shows appears.
    outerCarriedOn = true;
    d.messageBox("Updater", "also too late", Icon::Stop);
    ProbeDialog later(rig.platform, res::kLayoutResult, "result");
    laterResult = later.doModal();
  };

  // A run ended by the quit request returns -1, as does one that was never opened. The handler
  // returns first, then the outer loop ends without taking its remaining step.
  EXPECT_EQ(outer.doModal(), -1);
  EXPECT_EQ(innerResult, -1);
  EXPECT_EQ(laterResult, -1);
  EXPECT_TRUE(outerCarriedOn);
  EXPECT_FALSE(rig.script.done());
  EXPECT_TRUE(rig.platform.quitRequested());
  // The quit is noted when it is requested, before any screen closes, and the inner screen closes
  // before the outer one. Neither the message boxes nor the "result" screens leave a line.
  EXPECT_EQ(screenEvents(rig), (std::vector<std::string>{"screen open main", "screen open transfer", "quit",
                                                         "screen close transfer", "screen close main"}));
  // The index counts screen lines alone: open main, open transfer, then the close of transfer.
  EXPECT_EQ(rig.lines("screen")[2]["result"], -1);
}

TEST(ModalRun, NothingOpensOnceQuitWasRequested) {
  Rig rig;
  rig.platform.requestQuit();
  rig.platform.requestQuit();  // a second request adds nothing
  ProbeDialog dlg(rig.platform, res::kLayoutTerms, "terms");
  bool initRan = false;
  // Assigns and returns true, so the flag would show if initialisation had run.
  dlg.init = [&](ProbeDialog&) { return initRan = true; };
  EXPECT_EQ(dlg.doModal(), -1);
  EXPECT_FALSE(initRan);
  rig.platform.messageBox(nullptr, "Updater", "after the end", Icon::Exclamation);
  EXPECT_EQ(screenEvents(rig), std::vector<std::string>{"quit"});
}

TEST(ModalRun, ScreenEndedOrQuitDuringInitialisationIsNeverShown) {
  for (bool quit : {false, true}) {
    Rig rig;
    ProbeDialog dlg(rig.platform, res::kLayoutMain, "main");
    // Initialisation reports success in both cases, so the end comes from endDialog or the quit
    // request. The script is empty: if the screen went on to wait for input, the run would stall
    // with an exception.
    dlg.init = [&](ProbeDialog& d) {
      if (quit)
        d.platform().requestQuit();
      else
        d.endDialog(7);
      return true;
    };
    EXPECT_EQ(dlg.doModal(), quit ? -1 : 7);
    EXPECT_FALSE(dlg.isShown());
    EXPECT_TRUE(rig.lines("screen").empty());
  }
}

TEST(ModalRun, TimerFiresInVirtualTimeAndRepeatsUntilKilled) {
  Rig rig;
  rig.script.click("transfer", 1014);
  ProbeDialog dlg(rig.platform, res::kLayoutTransfer, "transfer");
  std::vector<std::uint64_t> firedAt;
  // Replaces the default handler, which would end the screen with 1014. From here the script is
  // empty, but the pending timer gives the loop something to wait for, so time moves on to its due
  // point instead of stalling.
  dlg.command = [](ProbeDialog& d, int, Notify) { d.setTimer(5, 13000); };
  dlg.timer = [&](ProbeDialog& d, int id) {
    firedAt.push_back(rig.platform.clock().nowMs());
    if (firedAt.size() == 2) {
      d.killTimer(id);
      d.endDialog(1);
    }
  };
  EXPECT_EQ(dlg.doModal(), 1);
  EXPECT_EQ(firedAt, (std::vector<std::uint64_t>{13000, 26000}));
  const auto timers = rig.lines("timer");
  // One line for setting the timer and one for each of the two firings; killing it adds none. The
  // dumps are compared as text, so the order of the fields counts as well.
  ASSERT_EQ(timers.size(), 3u);
  EXPECT_EQ(timers[0].dump(), R"({"t":0,"ev":"timer","screen":"transfer","id":5,"ms":13000})");
  EXPECT_EQ(timers[1].dump(), R"({"t":13000,"ev":"timer","screen":"transfer","id":5,"action":"fire"})");
  EXPECT_EQ(timers[2]["t"], 26000);
}

TEST(ModalRun, InputComesBeforeADueTimer) {
  Rig rig;
  rig.script.click("transfer", 1014);
  ProbeDialog dlg(rig.platform, res::kLayoutTransfer, "transfer");
  dlg.init = [](ProbeDialog& d) {
    d.setTimer(1, 100);
    return true;
  };
  // The click is already there at time 0, so it is taken without moving the clock towards the
  // timer at 100, and the default handler ends the screen with 1014.
  EXPECT_EQ(dlg.doModal(), 1014);
  EXPECT_EQ(dlg.calls, std::vector<std::string>{"command 1014"});
  EXPECT_EQ(rig.platform.clock().nowMs(), 0u);
}

TEST(ModalRun, StalledScriptNamesTheScreenAndWhatTheScriptHolds) {
  {
    // With no steps and no timer, nothing could ever wake this screen, so the run throws rather
    // than hangs.
    Rig rig;
    ProbeDialog dlg(rig.platform, res::kLayoutTransfer, "transfer");
    try {
      dlg.doModal();
      FAIL() << "no stall";
    } catch (const ScriptStalled& e) {
      EXPECT_STREQ(e.what(),
                   "screen transfer waits for input; the script has no step for it (the script has no steps left)");
    }
  }
  {
    Rig rig;
    rig.script.click("main", 1);
    ProbeDialog dlg(rig.platform, res::kLayoutTransfer, "transfer");
    EXPECT_THROW(
        {
          try {
            dlg.doModal();
          } catch (const ScriptStalled& e) {
            EXPECT_NE(std::string(e.what()).find("its next step is for screen main"), std::string::npos);
            // Thrown on so that the enclosing check still sees the exception's type after the
            // message has been examined.
            throw;
          }
        },
        ScriptStalled);
    EXPECT_FALSE(rig.script.done());  // the step for another screen was left in place
  }
}

TEST(ModalRun, TimerBeyondTheTimeLimitAbandonsTheRun) {
  Rig rig;
  rig.platform.virtualClock().setLimit(60000);
  ProbeDialog dlg(rig.platform, res::kLayoutTransfer, "transfer");
  dlg.init = [](ProbeDialog& d) {
    // The script is empty, so the loop's next event is at 90000, beyond the limit of 60000. Going
    // there throws.
    d.setTimer(1, 90000);
    return true;
  };
  EXPECT_THROW(dlg.doModal(), TimeLimitReached);
}

TEST(ModalRun, BeforeHookRunsJustBeforeItsInput) {
  Rig rig;
  std::vector<std::string> order;
  // The hook runs when the step is delivered, not when it is queued, so "init" comes first.
  // Command 1 reaches okEvent, which ends the screen by default.
  rig.script.then("result", {UserInput::Command, 1}, [&] { order.push_back("before"); });
  ProbeDialog dlg(rig.platform, res::kLayoutResult, "result");
  dlg.init = [&](ProbeDialog&) {
    order.push_back("init");
    return true;
  };
  dlg.doModal();
  order.insert(order.end(), dlg.calls.begin(), dlg.calls.end());
  EXPECT_EQ(order, (std::vector<std::string>{"init", "before", "ok"}));
}

}  // namespace
}  // namespace platform::testing
