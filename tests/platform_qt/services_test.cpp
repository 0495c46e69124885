// The desktop services of the Qt back end: the user at the desk (no script), message boxes, cursor,
// keyboard, locale and event waits, with their transcript lines.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/headless/headless_platform.h"
#include "platform/locale_id.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_window.h"
#include "res/catalogue.h"
#include "res/layouts.h"
#include "test_dialogs.h"
#include "tests/support/transcript_lines.h"

namespace platform::qt {
namespace {

using testing::RecordingDialog;

// Plays the user against the Qt platform with QTest clicks and keys, then checks results, widget
// state and the transcript, which lines() parses from a string stream. doModal() and messageBox()
// block in an event loop of their own, so a test queues its action with whenModal() first; the
// action runs inside that loop and has to lead to the end of the screen or box, or the call does
// not return. Tests that build a QtWindow directly run no screen and fetch its inputs with
// takePending(). The last test uses a script and a virtual clock instead of a user.
std::vector<Json> lines(const std::ostringstream& out) { return test_support::parseLines<Json>(out.str()); }

// Runs `action` on the top modal window as soon as the event loop gets to it.
void whenModal(std::function<void(QWidget*)> action) {
  // The action is captured by copy because this function has returned by the time the timer fires.
  // What the action itself captures by reference must live until the modal call is over.
  QTimer::singleShot(0, qApp, [action] {
    // With nested screens this is the innermost one on show. An action meant for an inner screen
    // is therefore queued right before that screen is opened: if the event loop ran in between,
    // the outer screen would get it.
    QWidget* top = QApplication::activeModalWidget();
    if (top)
      action(top);
    else
      whenModal(action);  // not shown yet
  });
}

TEST(QtDesk, UserClicksAndKeysReachNestedScreens) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  struct Host : RecordingDialog {
    using RecordingDialog::RecordingDialog;
    std::function<void()> cancel;
    void cancelEvent() override { cancel(); }
  } host(platform, res::kLayoutNotice, "outer");
  struct Inner : RecordingDialog {
    using RecordingDialog::RecordingDialog;
    void cancelEvent() override { endDialog(9); }
  };
  int innerResult = 0;
  host.onInit = [](RecordingDialog&) {
    // Controls carry the object name "control-" and their id. The click on control 2 arrives in
    // Host::cancelEvent, which opens the inner screen.
    whenModal([](QWidget* top) { QTest::mouseClick(top->findChild<QWidget*>("control-2"), Qt::LeftButton); });
  };
  host.cancel = [&] {
    // The result layout has no cancel button; Escape still arrives as the cancel command.
    Inner inner(platform, res::kLayoutResult, "inner");
    whenModal([](QWidget* top) { QTest::keyClick(top, Qt::Key_Escape); });
    // Runs a second modal loop inside the outer screen's handler. The inner result, 9, is returned
    // here while the outer screen is still open; only then is that one ended with 4.
    innerResult = inner.doModal();
    host.endDialog(4);
  };
  EXPECT_EQ(host.doModal(), 4);
  EXPECT_EQ(innerResult, 9);
}

TEST(QtDesk, DisabledWindowIgnoresClicksOnItsControls) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  RecordingDialog dialog(platform, res::kLayoutMain);
  // The window is shown without doModal(), so no loop consumes its inputs and they stay queued
  // until takePending() is called.
  QtWindow window(platform, dialog, res::layout(res::kLayoutMain));
  window.listAppend(1001, "first");
  window.listAppend(1001, "second");
  window.show();
  auto* list = qobject_cast<QListWidget*>(window.control(1001));
  // The rectangle is in the coordinates of the list's viewport, which is also the widget that gets
  // the mouse events, so the clicks below go to the viewport and not to the list.
  const QPoint second = list->visualItemRect(list->item(1)).center();
  ASSERT_FALSE(second.isNull());

  window.setInputEnabled(false);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second);
  QTest::mouseClick(window.control(1), Qt::LeftButton);
  EXPECT_EQ(window.listSelection(1001), -1) << "the user changed a disabled window's list";
  // Neither the click on the list nor the one on button 1 may be kept for later, or it would act
  // once the window is enabled again.
  EXPECT_FALSE(window.takePending());

  window.setInputEnabled(true);
  // The very same click now selects the second row, index 1, which proves that the earlier one was
  // ignored and did not simply miss.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second);
  EXPECT_EQ(window.listSelection(1001), 1);
  const auto pending = window.takePending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->input.id, 1001);
  EXPECT_EQ(pending->input.notify, Notify::SelChange);
}

TEST(QtDesk, TabAwayFromTheDropDownIsFocusLost) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  RecordingDialog dialog(platform, res::kLayoutTerms);
  QtWindow window(platform, dialog, res::layout(res::kLayoutTerms));
  window.show();
  // Keyboard focus belongs to the active window, so the test waits for activation before it sets
  // and reads the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
  window.setFocus(1016);
  ASSERT_EQ(window.focus(), 1016);
  QTest::keyClick(window.control(1016), Qt::Key_Tab);
  EXPECT_NE(window.focus(), 1016);
  // The first input waiting is already the loss of focus, so the program's own setFocus() above
  // queued nothing ahead of it.
  const auto pending = window.takePending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->input.id, 1016);
  EXPECT_EQ(pending->input.notify, Notify::KillFocus);
  // One Tab gives one notification; a second would make the screen handle the same loss of focus
  // twice.
  EXPECT_FALSE(window.takePending());
}

TEST(QtDesk, RealTimerFiresAndQuitEndsTheRun) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  RecordingDialog dialog(platform, res::kLayoutTransfer);
  // The platform was given no clock, so these 10 ms pass in real time while doModal() runs the
  // event loop.
  dialog.onInit = [](RecordingDialog& d) { d.setTimer(3, 10); };
  dialog.onTimerHook = [](RecordingDialog& d, int id) {
    // Stopping the timer first keeps it from firing again, so the record holds exactly one "timer
    // 3".
    d.killTimer(id);
    d.platform().requestQuit(0);
  };
  // Nothing calls endDialog() here: the quit request ends the screen, and doModal() reports that
  // as -1.
  EXPECT_EQ(dialog.doModal(), -1);
  EXPECT_EQ(dialog.seen, std::vector<std::string>{"timer 3"});
}

TEST(QtDesk, MessageBoxShowsCaptionTextAndIconUntilOk) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  std::ostringstream out;
  platform.setTranscript(Transcript(out, platform.clock()));
  struct Seen {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
  } seen;
  // The box is gone once messageBox() returns, so everything to be checked is copied out while it
  // is open, before the click on OK closes it.
  whenModal([&](QWidget* top) {
    auto* box = qobject_cast<QMessageBox*>(top);
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())};
    box->button(QMessageBox::Ok)->click();
  });
  platform.messageBox(nullptr, "Updater", "トレイをクローズしてください。\r\nClose the tray.", Icon::Stop);
  EXPECT_EQ(seen.caption, QStringLiteral("Updater"));
  // The box shows the CR LF pair as a single line feed, while the transcript checked below keeps
  // the text exactly as the program passed it.
  EXPECT_EQ(seen.text, QStringLiteral("トレイをクローズしてください。\nClose the tray."));
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, 1);
  const auto written = lines(out);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0]["ev"], "msgbox");
  EXPECT_EQ(written[0]["icon"], "stop");
  EXPECT_EQ(written[0]["text"], "トレイをクローズしてください。\r\nClose the tray.");

  // After the end of the program is requested no box appears.
  platform.requestQuit(0);
  // No action is queued for this call, so a box that did appear would wait for an answer and hang
  // the test.
  platform.messageBox(nullptr, "Updater", "never", Icon::Exclamation);
  // The last line is still the one from requestQuit(), so the suppressed box is not written to the
  // transcript either.
  EXPECT_EQ(lines(out).back()["ev"], "quit");
}

TEST(QtDesk, MessageBoxDetailIsShownOnRequestAndWrittenToStandardError) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  std::ostringstream out;
  platform.setTranscript(Transcript(out, platform.clock()));
  QString text, detail;
  whenModal([&](QWidget* top) {
    auto* box = qobject_cast<QMessageBox*>(top);
    ASSERT_NE(box, nullptr);
    text = box->text();
    detail = box->detailedText();
    box->button(QMessageBox::Ok)->click();
  });
  ::testing::internal::CaptureStderr();
  platform.messageBox(nullptr, "ASPI Check", "ASPI drive is not found.", Icon::Exclamation,
                      "the driver is not loaded\r\nload it with: sudo modprobe sg");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, QStringLiteral("ASPI drive is not found.")) << "the text stays as it is";
  EXPECT_EQ(detail, QStringLiteral("the driver is not loaded\nload it with: sudo modprobe sg"));
  // Standard error gets each line of the detail with its own prefix and a plain line feed, so the
  // two lines joined by CR LF become two complete messages.
  EXPECT_EQ(err, "updater: the driver is not loaded\nupdater: load it with: sudo modprobe sg\n");
  ASSERT_EQ(lines(out).size(), 1u);
  EXPECT_EQ(lines(out)[0]["detail"], "the driver is not loaded\r\nload it with: sudo modprobe sg");

  // Without a detail: no detail area, nothing on standard error.
  whenModal([&](QWidget* top) {
    auto* box = qobject_cast<QMessageBox*>(top);
    ASSERT_NE(box, nullptr);
    // The variable still holds the detail of the first box, so the check for an empty one below
    // passes only if this action has run and the new box has none.
    detail = box->detailedText();
    box->button(QMessageBox::Ok)->click();
  });
  ::testing::internal::CaptureStderr();
  platform.messageBox(nullptr, "Updater", "NO License DATA", Icon::Information);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(detail.isEmpty());
  ASSERT_EQ(lines(out).size(), 2u);
  // The key is left out altogether when there is no detail, not written as an empty text.
  EXPECT_FALSE(lines(out)[1].contains("detail"));
}

// Qt makes a lone OK button the escape button as well; the box still tells Esc and its close box (what
// Alt+F4 and the window manager's close send) from OK, and writes the answer only for those two.
TEST(QtDesk, MessageBoxTellsEscAndTheCloseBoxFromOk) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  std::ostringstream out;
  platform.setTranscript(Transcript(out, platform.clock()));
  struct Case {
    const char* name;
    std::function<void(QMessageBox*)> leave;
    BoxAnswer answer;
    const char* written;  // the answer line, or null for none
  };
  // Enter and a click on OK give the same answer and no extra line, while Esc and closing the box
  // differ in both the returned value and the word written.
  const Case cases[] = {
      {"OK clicked", [](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); }, BoxAnswer::Ok, nullptr},
      {"Enter", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, BoxAnswer::Ok, nullptr},
      {"Esc", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, BoxAnswer::Escape, "escape"},
      {"close box", [](QMessageBox* b) { b->close(); }, BoxAnswer::CloseBox, "close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the stream so that the count below belongs to this case alone: one line for the box,
    // and a second one only if an answer is written.
    out.str({});
    whenModal([&](QWidget* top) {
      auto* box = qobject_cast<QMessageBox*>(top);
      ASSERT_NE(box, nullptr);
      c.leave(box);
    });
    EXPECT_EQ(platform.messageBox(nullptr, "Updater", "Please take out the media.", Icon::Exclamation), c.answer);
    const auto written = lines(out);
    ASSERT_EQ(written.size(), c.written ? 2u : 1u);
    if (c.written) {
      EXPECT_EQ(written[1]["ev"], "msgbox_answer");
      EXPECT_EQ(written[1]["answer"], c.written);
    }
  }
}

// The keys of the open system menu are its own: Esc closes the menu and leaves the screen waiting,
// Enter picks the entry.
TEST(QtDesk, TheOpenMenuKeepsItsKeys) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  RecordingDialog dialog(platform, res::kLayoutMain, "main");
  dialog.onInit = [](RecordingDialog& d) { d.appendSystemMenuItem(16, "Version information(Updater) (&A)..."); };
  dialog.placesFocus = true;
  int opened = 0;
  // Starts as true so that the test fails if the first menu never opens and the line that reads
  // its state is not reached.
  bool openAfterEsc = true;
  // Presses a key on control 2 and returns the popup it opened, or null if there is none. The key
  // click must return while the menu is still open, since the caller then sends keys to that menu.
  const auto openMenu = [&](QWidget* top, Qt::Key key, Qt::KeyboardModifiers mods) {
    QTest::keyClick(top->findChild<QWidget*>("control-2"), key, mods);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu && menu->isVisible()) ++opened;
    return menu;
  };
  whenModal([&](QWidget* top) {
    if (QMenu* menu = openMenu(top, Qt::Key_F10, Qt::ShiftModifier)) {
      QTest::keyClick(menu, Qt::Key_Escape);
      // Esc has to close the menu and nothing else. Had it reached the screen as well, an
      // additional "cancel" would stand in the record.
      openAfterEsc = menu->isVisible();
    }
    if (QMenu* menu = openMenu(top, Qt::Key_Menu, Qt::NoModifier)) {
      // Down moves onto an entry, so that Return has something to pick.
      QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    }
    // The last Escape is put off to a later turn of the event loop, so that the picked entry can
    // be handled before the screen is cancelled: the record must read "syscommand 16", then
    // "cancel".
    QTimer::singleShot(0, top, [top] { QTest::keyClick(top->findChild<QWidget*>("control-2"), Qt::Key_Escape); });
  });
  dialog.doModal();
  EXPECT_EQ(opened, 2);
  EXPECT_FALSE(openAfterEsc);
  EXPECT_EQ(dialog.seen, (std::vector<std::string>{"syscommand 16", "cancel"}))
      << "Esc in the menu reached no screen; Enter picked the entry";
}

// The busy cursor lasts through work and pauses, and goes as soon as a screen or a message box waits
// for the user; a screen that takes no input (the download's) keeps it.
TEST(QtDesk, BusyCursorGoesWhenAWindowWaitsForTheUser) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  std::ostringstream out;
  platform.setTranscript(Transcript(out, platform.clock()));
  // overrideCursor() is null when no override is set, so it is tested before the shape is read.
  const auto busy = [] { return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor; };

  // Each flag starts as the opposite of what is expected at the end, so a callback that never runs
  // makes the test fail.
  bool busyInPause = false, busyAtBox = true, busyAtScreen = true, busyWhileDisabled = false;
  // Fires during the 30 ms wait below, which has to keep the event loop running for this to be
  // called at all.
  QTimer::singleShot(0, qApp, [&] { busyInPause = busy(); });
  platform.setCursor(CursorShape::Busy);
  platform.createEvent()->wait(30);
  whenModal([&](QWidget* top) {
    busyAtBox = busy();
    qobject_cast<QMessageBox*>(top)->button(QMessageBox::Ok)->click();
  });
  platform.messageBox(nullptr, "Updater", "Please take out the media.", Icon::Exclamation);

  RecordingDialog result(platform, res::kLayoutResult, "result");
  // The busy cursor is set again while the screen is being prepared, since the message box has
  // taken the first one away. It must be gone by the time the queued action sees the screen.
  result.onInit = [&](RecordingDialog& d) { d.platform().setCursor(CursorShape::Busy); };
  whenModal([&](QWidget* top) {
    busyAtScreen = busy();
    QTest::keyClick(top->findChild<QWidget*>("control-1"), Qt::Key_Return);
  });
  result.doModal();

  RecordingDialog transfer(platform, res::kLayoutTransfer, "transfer");
  transfer.onInit = [](RecordingDialog& d) {
    d.platform().setCursor(CursorShape::Busy);
    // With input off the screen is not waiting for the user, so the busy cursor stays. The timer
    // set on the next line is the way out of this screen, as clicks and keys are ignored.
    d.setInputEnabled(false);
    d.setTimer(1, 50);
  };
  transfer.onTimerHook = [&](RecordingDialog& d, int) {
    busyWhileDisabled = busy();
    // Input is turned back on only after the cursor has been read, because a screen that accepts
    // input would drop the busy cursor.
    d.setInputEnabled(true);
    d.endDialog(kIdCancel);
  };
  transfer.doModal();

  EXPECT_TRUE(busyInPause);
  EXPECT_FALSE(busyAtBox);
  EXPECT_FALSE(busyAtScreen);
  EXPECT_TRUE(busyWhileDisabled);
  platform.setCursor(CursorShape::Arrow);
  std::vector<std::string> cursors;
  for (const Json& j : lines(out))
    if (j["ev"] == "cursor") cursors.push_back(j["shape"]);
  // Three requests for busy and one for the arrow make four lines; the cursor going away at the
  // box and at the screen adds none.
  EXPECT_EQ(cursors, (std::vector<std::string>{"busy", "busy", "busy", "arrow"})) << "only what the program asked for";
}

// The terms text is reached by Tab, after the language list, and scrolls by the keys.
TEST(QtDesk, TermsTextIsATabStopAfterTheListAndScrollsByTheKeys) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  RecordingDialog terms(platform, res::kLayoutTerms, "terms");
  std::string longText;
  // Eighty lines are meant to be more than the text area can show, so that there is something to
  // scroll.
  for (int i = 1; i <= 80; ++i) longText += "Clause " + std::to_string(i) + " of the terms.\r\n";
  terms.onInit = [&](RecordingDialog& d) { d.setText(1000, longText); };
  std::vector<QString> order;
  int afterPageDown = 0, afterDown = 0, before = -1;
  whenModal([&](QWidget* top) {
    top->findChild<QWidget*>("control-1")->setFocus();
    // Starting from control 1, four presses go once round the ring and end on control 1 again.
    // This also shows that Tab leaves the text area instead of being taken by it.
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(top->focusWidget(), Qt::Key_Tab);
      order.push_back(top->focusWidget() ? top->focusWidget()->objectName() : QString());
    }
    auto* edit = top->findChild<QPlainTextEdit*>("control-1000");
    edit->setFocus();
    before = edit->verticalScrollBar()->value();
    QTest::keyClick(edit, Qt::Key_PageDown);
    afterPageDown = edit->verticalScrollBar()->value();
    QTest::keyClick(edit, Qt::Key_Down);
    // Only the position after all 41 presses is compared, so the test does not depend on how far a
    // single press scrolls.
    for (int i = 0; i < 40; ++i) QTest::keyClick(edit, Qt::Key_Down);
    afterDown = edit->verticalScrollBar()->value();
    // Reading the terms does not end the screen; this Escape does, and lets doModal() return.
    QTest::keyClick(top->findChild<QWidget*>("control-2"), Qt::Key_Escape);
  });
  terms.doModal();
  EXPECT_EQ(order, (std::vector<QString>{"control-2", "control-1016", "control-1000", "control-1"}));
  EXPECT_EQ(before, 0);
  EXPECT_GT(afterPageDown, before);
  EXPECT_GT(afterDown, afterPageDown);
}

// Qt's own strings follow the program's language: a box's detail button reads in Japanese once the
// language is Japanese, and in English again after a switch back.
TEST(QtDesk, QtsOwnStringsFollowTheProgramsLanguage) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0411", "updater-test-desk"});
  // Opens a box with a detail, since only then does Qt add its own button for showing it, and
  // returns that button's text. The button is found by its role because its text is the thing
  // under test.
  const auto detailButton = [&] {
    QString text;
    whenModal([&](QWidget* top) {
      for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
        if (qobject_cast<QMessageBox*>(top)->buttonRole(b) == QMessageBox::ActionRole) text = b->text();
      qobject_cast<QMessageBox*>(top)->button(QMessageBox::Ok)->click();
    });
    ::testing::internal::CaptureStderr();
    // The detail also goes to standard error; it is captured and dropped here to keep the test's
    // output readable.
    platform.messageBox(nullptr, "Updater", "ASPI drive is not found.", Icon::Exclamation, "the driver is not loaded");
    ::testing::internal::GetCapturedStderr();
    return text;
  };
  platform.useLanguage(res::kLanguageJapanese);
  const QString japanese = detailButton();
  // Going back to English after Japanese checks that the Japanese strings are taken out again, not
  // just that they can be loaded.
  platform.useLanguage(res::kLanguageEnglish);
  const QString english = detailButton();
  EXPECT_EQ(english, QStringLiteral("Show Details..."));
  EXPECT_FALSE(japanese.isEmpty());
  EXPECT_NE(japanese, english) << "qt6-translations-l10n gives qtbase_ja";
  EXPECT_FALSE(japanese.contains(QStringLiteral("Show")));
}

// Every window opened over the main one is transient for it (one task bar entry for the program); the
// first window stands alone.
TEST(QtDesk, WindowsOverTheMainOneAreTransientForIt) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-desk"});
  RecordingDialog main(platform, res::kLayoutMain, "main");
  RecordingDialog version(platform, res::kLayoutVersion, "version");
  // A made-up pointer that is never followed: it differs from null, so the check for null below
  // can pass only if the action has really read the main window's parent.
  QWindow* mainParent = reinterpret_cast<QWindow*>(1);
  QWindow* versionParent = nullptr;
  QWindow* mainWindow = nullptr;
  whenModal([&](QWidget* top) {
    mainWindow = top->windowHandle();
    mainParent = mainWindow->transientParent();
    // Queued from inside the main screen's action, right before the version screen opens, so that
    // the version screen is the top one when this runs.
    whenModal([&](QWidget* inner) {
      versionParent = inner->windowHandle()->transientParent();
      QTest::keyClick(inner->findChild<QWidget*>("control-1"), Qt::Key_Escape);
      // The main screen needs its own Escape, sent from a later turn of the event loop. With the
      // main window as the timer's context, the call is dropped if that window no longer exists.
      QTimer::singleShot(0, top, [top] { QTest::keyClick(top->findChild<QWidget*>("control-2"), Qt::Key_Escape); });
    });
    version.doModal();
  });
  main.doModal();
  EXPECT_EQ(mainParent, nullptr);
  ASSERT_NE(mainWindow, nullptr);
  // Both windows may be gone by now, so the pointers are only compared and never followed.
  EXPECT_EQ(versionParent, mainWindow);
}

TEST(QtServices, CursorKeysWaitsAndLocale) {
  headless::QueueScript script;
  headless::VirtualClock clock;
  QtPlatform platform(QtOptions{&clock, &script, {}, "0411", "updater-test-services"});
  std::ostringstream out;
  platform.setTranscript(Transcript(out, platform.clock()));

  platform.setCursor(CursorShape::Busy);
  // Busy is set twice on purpose: Qt keeps override cursors on a stack, and a single arrow has to
  // clear them all.
  platform.setCursor(CursorShape::Busy);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  platform.setCursor(CursorShape::Arrow);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the arrow restores every busy cursor";

  platform.setKeys({true, true, true});
  const KeyState held = platform.keyboard();
  EXPECT_TRUE(held.shift && held.ctrl && held.alt);

  auto event = platform.createEvent();
  ASSERT_NE(event, nullptr);
  // The clock is virtual, so the wait moves it by 30000 ms without half a minute going by.
  event->wait(30000);
  EXPECT_EQ(clock.nowMs(), 30000u);
  EXPECT_TRUE(platform.clock().isVirtual());

  // Events that cannot be had: the next ones, and chosen ones by their number over the run.
  platform.failEventCreations(1);
  // The number counts every creation over the run, including failed ones. The event above was
  // number 1, so the loop makes 2 to 5: number 2 fails as the next one, 3 succeeds, 4 fails by its
  // number and 5 succeeds.
  platform.failEventCreationNumber(4);
  std::vector<bool> made;
  for (int i = 0; i < 4; ++i) made.push_back(platform.createEvent() != nullptr);
  EXPECT_EQ(made, (std::vector<bool>{false, true, false, true})) << "the one above was the first of the run";

  EXPECT_EQ(platform.localeLanguageId(), "0411");
  // An empty locale removes the "0411" given at the start, and the platform falls back to the
  // system's language.
  platform.setLocale({});
  EXPECT_EQ(platform.localeLanguageId(), systemLanguageId());

  std::vector<std::string> events;
  for (const Json& line : lines(out)) events.push_back(line["ev"]);
  // The second busy request has a line of its own although it changed nothing on screen. Reading
  // the keyboard, failed event creations and the change of locale leave no line.
  EXPECT_EQ(events, (std::vector<std::string>{"cursor", "cursor", "cursor", "keys", "wait"}));
  EXPECT_EQ(lines(out)[4]["t"], 0) << "the wait line is written when the wait starts";
}

}  // namespace
}  // namespace platform::qt
