// Modal runs on the real widgets: the scripted user's clicks and keys, timers in virtual time, nested
// runs ended by the quit request, pauses that keep painting but drop input, and screenshots.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/headless/headless_platform.h"
#include "platform/qt/qt_platform.h"
#include "res/layouts.h"
#include "test_dialogs.h"

namespace platform::qt {
namespace {

using testing::RecordingDialog;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  // Returning false passes the event on, so counting does not keep the widget from painting.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The platform holds pointers to the script and the clock, so both must be declared before it:
// they are then built earlier and destroyed later.
struct Rig {
  headless::QueueScript script;
  headless::VirtualClock clock;
  QtPlatform platform;
  explicit Rig(std::string screenshots = {})
      : platform(QtOptions{&clock, &script, std::move(screenshots), "0409", "updater-test-loop"}) {}
};

TEST(QtModalLoop, ScriptedClickPressesTheRealButton) {
  Rig rig;
  rig.script.click("test", 1);
  RecordingDialog dialog(rig.platform, res::kLayoutTerms);
  int clicks = 0;
  dialog.onInit = [&](RecordingDialog& d) {
    // Counts Qt's own clicked signal beside the recorded "ok", which shows that the scripted click
    // went through the widget and not straight to the screen's handler.
    QObject::connect(qobject_cast<QAbstractButton*>(d.qt().control(1)), &QAbstractButton::clicked,
                     [&] { ++clicks; });
  };
  EXPECT_EQ(dialog.doModal(), kIdOk);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(dialog.seen, std::vector<std::string>{"ok"});
}

// Each case gets a fresh rig, one input and then an Escape. Either the input closes the screen and
// the Escape is left over in the script, or the screen still waits and the Escape closes it.
TEST(QtModalLoop, KeysCloseBoxAndMenuReachTheScreen) {
  struct Case {
    int layout;
    UserInput input;
    std::vector<std::string> seen;  // before the closing Escape
  } cases[] = {
      // Enter presses the focused button (the first tab stop), Escape and the close box cancel.
      {res::kLayoutNotice, {UserInput::Enter}, {"ok"}},
      // On the main layout the focused first button is not the default one (Cancel is).
      {res::kLayoutMain, {UserInput::Enter}, {"ok"}},
      {res::kLayoutNotice, {UserInput::Escape}, {"cancel"}},
      {res::kLayoutNotice, {UserInput::CloseBox}, {"cancel"}},
      // A window without a title bar has no close box.
      {res::kLayoutResult, {UserInput::CloseBox}, {}},
      {res::kLayoutMain, {UserInput::SystemCommand, 16}, {"syscommand 16"}},
      // The window system's own commands: its close closes the window as the close box does, its
      // move leaves the screen waiting.
      {res::kLayoutMain, {UserInput::SystemCommand, 0xF060}, {"syscommand 61536", "cancel"}},
      {res::kLayoutMain, {UserInput::SystemCommand, 0xF010}, {"syscommand 61456"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.layout) + " input " + std::to_string(c.input.kind));
    Rig rig;
    rig.script.then("test", c.input).press("test", UserInput::Escape);
    RecordingDialog dialog(rig.platform, c.layout);
    dialog.onInit = [](RecordingDialog& d) {
      // The table mixes layouts with and without a system menu. The item's id 16 is the one that
      // the "syscommand 16" case sends.
      if (d.hasSystemMenu()) d.appendSystemMenuItem(16, "Version information(Updater) (&A)...");
    };
    dialog.doModal();
    std::vector<std::string> expected = c.seen;
    // The closing Escape is taken only when the input left the screen waiting.
    const bool waits = expected.empty() || expected.back().rfind("syscommand", 0) == 0;
    // For example, {"syscommand 61456"} (0xF010) still waits and becomes {"syscommand 61456",
    // "cancel"}, as does an empty list with its single "cancel". {"syscommand 61536", "cancel"}
    // (0xF060) ends in "cancel", so nothing is added.
    if (waits) expected.push_back("cancel");
    EXPECT_EQ(dialog.seen, expected);
    // A screen closed by the input itself leaves the Escape unused, so the script must not be done
    // in that case.
    EXPECT_EQ(rig.script.done(), waits);
  }
}

// Enter presses whatever has the focus. With the focus moved to control 2 it cancels, where the
// same layout gives "ok" in the test above.
TEST(QtModalLoop, FocusPlacedBeforeOpeningHoldsOnceShown) {
  Rig rig;
  std::ostringstream out;
  rig.platform.setTranscript(Transcript(out, rig.platform.clock()));
  rig.script.press("test", UserInput::Enter);
  RecordingDialog dialog(rig.platform, res::kLayoutMain);
  dialog.placesFocus = true;
  dialog.onInit = [](RecordingDialog& d) { d.setFocus(2); };
  EXPECT_EQ(dialog.doModal(), kIdCancel);
  EXPECT_EQ(dialog.seen, std::vector<std::string>{"cancel"});
  // The transcript holds one JSON object per line; this takes the text up to the first line break,
  // which is the opening of the screen.
  const Json open = Json::parse(out.str().substr(0, out.str().find('\n')));
  EXPECT_EQ(open["action"], "open");
  EXPECT_EQ(open["focus"], "2");
  EXPECT_EQ(open["hidden"], Json::array({"1002"}));
}

// The same control reports different kinds of change, and the screen must see which one it was.
// The drop-down is covered first, then the list box.
TEST(QtModalLoop, ListAndDropDownNotificationsCarryTheirKind) {
  Rig rig;
  rig.script.select("test", 1016, 0)
      .select("test", 1016, 1, Notify::CloseUp)
      .then("test", {UserInput::Command, 1016, Notify::KillFocus})
      .click("test", 2);
  RecordingDialog dialog(rig.platform, res::kLayoutTerms);
  std::vector<int> selections;
  // Reads the selection while the notification is being handled, which shows that the new choice
  // is already in place by then.
  dialog.onCommandHook = [&](RecordingDialog& d, int, Notify) { selections.push_back(d.comboSelection(1016)); };
  EXPECT_EQ(dialog.doModal(), kIdCancel);
  const auto code = [](Notify n) { return "command 1016 " + std::to_string(static_cast<int>(n)); };
  EXPECT_EQ(dialog.seen, (std::vector<std::string>{code(Notify::SelChange), code(Notify::CloseUp),
                                                   code(Notify::KillFocus), "cancel"}));
  // The three entries belong to the three notifications: row 0, row 1, and row 1 again because
  // losing the focus changes nothing. The final cancel does not pass through this hook.
  EXPECT_EQ(selections, (std::vector<int>{0, 1, 1}));

  Rig listRig;
  listRig.script.select("test", 1001, 1).select("test", 1001, 1, Notify::DblClick).click("test", 2);
  RecordingDialog main(listRig.platform, res::kLayoutMain);
  // The script selects row 1, so two rows must be there before its first input is played.
  main.onInit = [](RecordingDialog& d) {
    d.listAppend(1001, "first");
    d.listAppend(1001, "second");
  };
  EXPECT_EQ(main.doModal(), kIdCancel);
  EXPECT_EQ(main.seen, (std::vector<std::string>{"command 1001 1", "command 1001 2", "cancel"}));
}

// The click on 1014 gets through and its handler disables the window; the click on 1 and the
// Escape are then refused.
TEST(QtModalLoop, DisabledWindowTakesNoInput) {
  Rig rig;
  rig.script.click("test", 1014).click("test", 1).press("test", UserInput::Escape);
  RecordingDialog dialog(rig.platform, res::kLayoutTransfer);
  dialog.onCommandHook = [](RecordingDialog& d, int, Notify) { d.setInputEnabled(false); };
  // After the first command the window is disabled, so the script's remaining input is lost and the
  // run stalls.
  EXPECT_THROW(dialog.doModal(), headless::ScriptStalled);
  // The dialog outlives the exception, so its record can still be checked: the first command and
  // nothing after it.
  EXPECT_EQ(dialog.seen, std::vector<std::string>{"command 1014 0"});
}

// The script is empty, so the timer is what ends the run. The clock must stand at exactly 13000
// afterwards, without that time really passing.
TEST(QtModalLoop, TimersRunOnVirtualTime) {
  Rig rig;
  RecordingDialog dialog(rig.platform, res::kLayoutTransfer);
  dialog.onInit = [](RecordingDialog& d) { d.setTimer(7, 13000); };
  dialog.onTimerHook = [&](RecordingDialog& d, int id) {
    d.killTimer(id);
    d.endDialog(5);
  };
  EXPECT_EQ(dialog.doModal(), 5);
  EXPECT_EQ(rig.clock.nowMs(), 13000u);
  EXPECT_EQ(dialog.seen, std::vector<std::string>{"timer 7"});
}

// Without a clock in the options the timer runs in real time. The empty script must not count as
// stalled while a timer is still pending.
TEST(QtModalLoop, ScriptWaitsForARealTimer) {
  headless::QueueScript script;
  QtPlatform platform(QtOptions{nullptr, &script, {}, "0409", "updater-test-loop"});
  RecordingDialog dialog(platform, res::kLayoutTransfer);
  dialog.onInit = [](RecordingDialog& d) { d.setTimer(2, 1); };
  int fired = 0;
  dialog.onTimerHook = [&](RecordingDialog& d, int id) {
    // Not killed at once: the timer comes due again until the screen kills it.
    if (++fired < 2) return;
    // Reached on the second firing, hence the two "timer 2" entries below.
    d.killTimer(id);
    d.endDialog(3);
  };
  EXPECT_EQ(dialog.doModal(), 3);
  EXPECT_EQ(dialog.seen, (std::vector<std::string>{"timer 2", "timer 2"}));
}

TEST(QtModalLoop, ScriptWithNothingToDoStalls) {
  Rig rig;
  // Addressed to a screen that is not opened, so the entry cannot serve the "test" screen that
  // waits.
  rig.script.click("other", 1);
  RecordingDialog dialog(rig.platform, res::kLayoutResult);
  // A try block instead of EXPECT_THROW, because the message is checked as well: it must name the
  // screen that waits.
  try {
    dialog.doModal();
    FAIL() << "the run should stall";
  } catch (const headless::ScriptStalled& stalled) {
    EXPECT_NE(std::string(stalled.what()).find("screen test waits for input"), std::string::npos) << stalled.what();
  }
}

// The outer screen's OK handler opens the inner one, whose OK handler requests the quit. The inner
// run returns -1, the outer handler runs on, the next screen returns -1 too, and at last the outer
// run does so itself.
TEST(QtModalLoop, QuitEndsNestedRunsAndNoScreenOpensAfterIt) {
  Rig rig;
  rig.script.click("outer", 1).click("inner", 1);
  RecordingDialog outer(rig.platform, res::kLayoutNotice, "outer");
  int inner = 0;
  int later = 0;
  bool afterNested = false;
  outer.onCommandHook = [](RecordingDialog&, int, Notify) {};
  struct Outer : RecordingDialog {
    using RecordingDialog::RecordingDialog;
    std::function<void()> ok;
    void okEvent() override { ok(); }
  } host(rig.platform, res::kLayoutNotice, "outer");
  host.ok = [&] {
    struct Inner : RecordingDialog {
      using RecordingDialog::RecordingDialog;
      void okEvent() override { platform().requestQuit(0); }
    } dialog(rig.platform, res::kLayoutResult, "inner");
    inner = dialog.doModal();
    afterNested = true;  // the outer handler still runs to its end
    RecordingDialog next(rig.platform, res::kLayoutResult, "later");
    // The script has no input for "later", so a screen that did open would stall and throw instead
    // of returning -1. The variable starts at 0, so the -1 must come from this call.
    later = next.doModal();
  };
  EXPECT_EQ(host.doModal(), -1);
  EXPECT_EQ(inner, -1);
  EXPECT_TRUE(afterNested);
  EXPECT_EQ(later, -1);
  EXPECT_TRUE(rig.platform.quitRequested());
}

// A click delivered while the program pauses is dropped, yet the window repaints meanwhile.
void expectPauseDropsClickButPaints(Clock* clock, bool realClickDuringPause) {
  // The click on 1014 starts the pause from within its handler; the Escape closes the screen
  // afterwards.
  headless::QueueScript script;
  script.click("test", 1014).press("test", UserInput::Escape);
  QtPlatform platform(QtOptions{clock, &script, {}, "0409", "updater-test-pause"});
  RecordingDialog dialog(platform, res::kLayoutTransfer);
  PaintCounter counter;
  // Starts at -1 so that the check for more than 0 also fails if the handler did not run.
  int paintsDuringPause = -1;
  dialog.onCommandHook = [&](RecordingDialog& d, int, Notify) {
    QWidget* label = d.qt().control(1005);
    // Installed inside the handler, so the paints from opening the window are not counted.
    label->installEventFilter(&counter);
    auto* proceed = d.qt().control(1);
    // Both branches only queue the click; it is delivered when the pause below processes events.
    // Clicking directly here would deliver it before the pause begins.
    if (realClickDuringPause) {
      QTimer::singleShot(0, proceed, [proceed] { QTest::mouseClick(proceed, Qt::LeftButton); });
    } else {
      const QPoint centre = proceed->rect().center();
      // postEvent takes ownership of the events, so they are allocated here and not deleted.
      for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(proceed, new QMouseEvent(type, centre, proceed->mapToGlobal(centre),
                                                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    }
    // Changing the label makes it due for a repaint, which the pause has to carry out.
    d.setText(1005, "Updating......... \r\n Do not turn off the power.");
    // Nobody signals this event, so the wait lasts its full 20 ms.
    platform.createEvent()->wait(20);
    // Taken before the handler returns, so that repaints by the normal loop afterwards do not
    // count.
    paintsDuringPause = counter.paints;
  };
  dialog.doModal();
  EXPECT_GT(paintsDuringPause, 0) << "the window did not repaint during the pause";
  // A click on control 1 that got through would appear as an extra entry between these two.
  EXPECT_EQ(dialog.seen, (std::vector<std::string>{"command 1014 0", "cancel"}))
      << "a click made during the pause reached the screen";
}

TEST(QtModalLoop, PauseOnVirtualClockPaintsAndDropsInput) {
  headless::VirtualClock clock;
  expectPauseDropsClickButPaints(&clock, false);
  // The pause accounts for all of the virtual time, so painting and dropping input cost none.
  EXPECT_EQ(clock.nowMs(), 20u);
}

TEST(QtModalLoop, PauseOnRealClockPaintsAndDropsInput) { expectPauseDropsClickButPaints(nullptr, true); }

TEST(QtModalLoop, ScreenshotsOfOpeningStepsAndMessageBoxes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Rig rig(dir.path().toStdString());
  rig.script.select("test", 1016, 0).click("test", 1);
  RecordingDialog dialog(rig.platform, res::kLayoutTerms);
  dialog.onCommandHook = [](RecordingDialog& d, int, Notify) { d.messageBox("Updater", "NO License DATA", Icon::Information); };
  std::vector<std::string> boxes;
  // The text arrives as a view, so it is copied into a string to be compared after the run.
  rig.script.messageBoxHook = [&](int, std::string_view text) { boxes.emplace_back(text); };
  EXPECT_EQ(dialog.doModal(), kIdOk);
  EXPECT_EQ(boxes, std::vector<std::string>{"NO License DATA"});
  const QStringList files = QDir(dir.path()).entryList({"*.png"}, QDir::Files, QDir::Name);
  // The message box opens inside the handler of the selection, so its picture is numbered before
  // the selection's own. The click on 1 that closes the screen leaves no picture.
  EXPECT_EQ(files, (QStringList{"0001-test-open.png", "0002-test-msgbox.png", "0003-test-select-1016.png"}));
  // A minimum size tells a real picture from an empty or broken-off file.
  for (const QString& file : files) EXPECT_GT(QFileInfo(dir.filePath(file)).size(), 100) << file.toStdString();
}

}  // namespace
}  // namespace platform::qt
