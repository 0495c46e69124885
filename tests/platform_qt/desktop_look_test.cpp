// What a Linux desktop expects of the windows: a title, the program's icon drawn sharp at any scale,
// only the caption buttons the layout gives, a progress bar that shows every step, and the version
// menu at the pointer on keys the window manager does not take.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "platform/qt/app_icon.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_window.h"
#include "res/layouts.h"
#include "test_dialogs.h"

namespace platform::qt {
namespace {

using testing::RecordingDialog;

// Builds real windows from the layouts and reads back what Qt would show: flags, icon pixels,
// painted values and menu positions. Most tests share the DesktopLook fixture, whose build() makes
// a QtWindow for a RecordingDialog without running it, so a test that needs painting or popups
// shows the window and runs the event loop itself. The message box test has its own platform
// without a script, so that a real box opens.
constexpr int kAllLayouts[] = {res::kLayoutTerms, res::kLayoutVersion, res::kLayoutMain,
                               res::kLayoutNotice, res::kLayoutTransfer, res::kLayoutResult};

class DesktopLook : public ::testing::Test {
 protected:
  // Declared before the platform, which is given its address: members are destroyed in reverse
  // order, so the script outlives the platform.
  headless::QueueScript script;
  QtPlatform platform{QtOptions{nullptr, &script, {}, {}, "updater-test-look"}};

  // Takes the layout from the dialog's own id, so the two cannot disagree. Callers declare the
  // dialog before the window, so the window is destroyed first.
  std::unique_ptr<QtWindow> build(RecordingDialog& dialog) {
    return std::make_unique<QtWindow>(platform, dialog, res::layout(dialog.layoutId()));
  }
};

TEST_F(DesktopLook, EveryWindowHasATitleTheIconAFixedSizeAndOnlyTheLayoutsButtons) {
  for (int layoutId : kAllLayouts) {
    SCOPED_TRACE("layout " + std::to_string(layoutId));
    RecordingDialog dialog(platform, layoutId);
    auto window = build(dialog);
    QDialog* w = window->widget();
    const res::LayoutSpec& layout = res::layout(layoutId);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Updater")) << "the caption, else the program's name";
    EXPECT_FALSE(w->windowIcon().isNull());
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "a window of fixed size cannot be resized";
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << "no buttons but those asked for";
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The mask is turned into a bool so that it can be compared with testFlag(): a layout with the
    // style bit must have the button, and one without it must not.
    EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), (layout.style & res::kMinimiseBox) != 0);
  }
  // These two pin one layout of each kind, so the comparison in the loop is known to have met both
  // outcomes.
  EXPECT_FALSE(res::layout(res::kLayoutMain).style & res::kMinimiseBox) << "the main screen has none";
  EXPECT_TRUE(res::layout(res::kLayoutTerms).style & res::kMinimiseBox);
}

TEST_F(DesktopLook, TheIconIsDrawnFromTheArtworkAtEveryScale) {
  const QIcon icon = appIcon();
  ASSERT_FALSE(icon.isNull());
  // The size is in logical pixels and the last argument is the scale, so 32 by 32 at 2.0 asks for
  // 64 by 64 real pixels.
  const QPixmap single = icon.pixmap(QSize(32, 32), 1.0);
  const QPixmap twice = icon.pixmap(QSize(32, 32), 2.0);
  EXPECT_EQ(single.size(), QSize(32, 32));
  EXPECT_EQ(twice.size(), QSize(64, 64)) << "a scale factor of 2 gets twice the pixels";
  EXPECT_EQ(twice.devicePixelRatio(), 2.0);
  // Drawn anew, not the small picture blown up: the edges of the large one are finer.
  const QImage blownUp = single.toImage().scaled(64, 64).convertToFormat(QImage::Format_ARGB32);
  // Both images are brought to the same format first, since QImage also counts a difference in
  // format as unequal and the check would then pass without any difference in the picture.
  EXPECT_NE(twice.toImage().convertToFormat(QImage::Format_ARGB32), blownUp);
  for (int size : kAppIconSizes) EXPECT_EQ(icon.pixmap(QSize(size, size), 1.0).size(), QSize(size, size));

  // The version window shows it in its layout at the screen's density as well.
  RecordingDialog version(platform, res::kLayoutVersion);
  auto window = build(version);
  std::vector<QPixmap> pictures;
  for (const QLabel* label : window->widget()->findChildren<QLabel*>())
    if (!label->pixmap().isNull()) pictures.push_back(label->pixmap());
  // Labels without a picture are skipped above, so exactly one label may carry the icon.
  ASSERT_EQ(pictures.size(), 1u);
  // This size is the pixel size divided by the ratio: 64 by 64 pixels at a ratio of 2 still count
  // as 32 by 32.
  EXPECT_EQ(pictures[0].deviceIndependentSize(), QSizeF(32, 32));
  EXPECT_EQ(pictures[0].devicePixelRatio(), window->widget()->devicePixelRatioF());
}

TEST(DesktopLookBoxes, AMessageBoxCarriesTheProgramsIcon) {
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-look-box"});
  bool iconShown = false;
  // Queued before the box opens, because messageBox() blocks: the callback runs in the box's own
  // event loop, and its click on OK lets the call return.
  QTimer::singleShot(0, qApp, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // QIcon has no comparison of its own, so both icons are rendered at 16 by 16 and their pixels
    // compared.
    iconShown = !box->windowIcon().isNull() &&
                box->windowIcon().pixmap(QSize(16, 16)).toImage() == appIcon().pixmap(QSize(16, 16)).toImage();
    box->button(QMessageBox::Ok)->click();
  });
  platform.messageBox(nullptr, "Updater", "Close the tray.", Icon::Exclamation);
  EXPECT_TRUE(iconShown);
}

// Records the value the bar shows each time it is painted.
class PaintedValues : public QObject {
 public:
  explicit PaintedValues(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
  std::vector<int> values;

 protected:
  // A filter sees the event before the bar does, so the value recorded is the one about to be
  // drawn. Returning false passes the event on; true would keep the bar from painting at all.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && event->type() == QEvent::Paint) values.push_back(bar_->value());
    return false;
  }

 private:
  QProgressBar* bar_;
};

TEST_F(DesktopLook, TheProgressBarIsPaintedAtEveryStep) {
  RecordingDialog dialog(platform, res::kLayoutTransfer);
  auto window = build(dialog);
  window->show();
  // Lets the first paint of the new window happen before the recorder is attached, so that it is
  // not counted as a step.
  QCoreApplication::processEvents();
  auto* bar = qobject_cast<QProgressBar*>(window->control(1003));
  ASSERT_NE(bar, nullptr);
  window->progressSetRange(1003, 0, 160);
  window->progressSetStep(1003, 1);
  PaintedValues painted(bar);
  std::vector<int> expected;
  // The event loop does not run between steps. Paints that were merely requested would be merged
  // into one, and values would be missing from the record.
  for (int step = 1; step <= 159; ++step) {
    window->progressStepIt(1003);
    expected.push_back(step);
  }
  QCoreApplication::processEvents();
  // One value may be painted several times in a row, so repeats are folded: 1, 1, 2 becomes 1, 2.
  // A skipped value or a step back still shows up as a difference.
  std::vector<int> distinct;
  for (int v : painted.values)
    if (distinct.empty() || distinct.back() != v) distinct.push_back(v);
  EXPECT_EQ(distinct, expected) << "a step the bar did not paint is a step the user did not see";
}

// Opened by a key the menu opens at the focused control, never at the pointer (which may be anywhere);
// opened by a click, where the click was.
TEST_F(DesktopLook, TheVersionMenuOpensAtTheFocusOnKeysTheWindowManagerLeaves) {
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool opens;
  } cases[] = {
      {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, true},
      {"Menu", Qt::Key_Menu, Qt::NoModifier, true},
      {"Alt+Space, the window manager's", Qt::Key_Space, Qt::AltModifier, false},
      {"F10", Qt::Key_F10, Qt::NoModifier, false},
  };
  RecordingDialog dialog(platform, res::kLayoutMain);
  auto window = build(dialog);
  window->appendSystemMenuItem(16, "Version information(Updater) (&A)...");
  window->show();
  QCoreApplication::processEvents();
  auto* menu = window->widget()->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  // The keys are sent to this control, and the menu is expected at its lower left corner.
  window->control(2)->setFocus();
  // The pointer is put in the middle of the window so that a menu opened at the pointer would fail
  // the position check below.
  const QPoint pointer = window->widget()->geometry().center();
  QCursor::setPos(pointer);
  ASSERT_EQ(QCursor::pos(), pointer) << "this platform cannot place the pointer";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    // The event goes straight to the control and no window manager can take it first, so a menu
    // that stays shut for Alt+Space shows that the window itself leaves that key alone.
    QCoreApplication::sendEvent(window->control(2), &press);
    QCoreApplication::processEvents();
    EXPECT_EQ(menu->isVisible(), c.opens);
    if (c.opens) {
      EXPECT_EQ(menu->geometry().topLeft(), window->control(2)->mapToGlobal(QPoint(0, window->control(2)->height())));
    }
    // Each case must begin with the menu closed, or one left open by Menu would make the Alt+Space
    // case fail.
    menu->hide();
  }

  // A right click opens it where the pointer is, not at the window's corner.
  const QPoint inside(40, 30);
  QCursor::setPos(window->widget()->mapToGlobal(inside));
  // The event carries the same point twice, in window and in screen coordinates; the menu's
  // geometry is compared with the screen one.
  QContextMenuEvent click(QContextMenuEvent::Mouse, inside, window->widget()->mapToGlobal(inside));
  QCoreApplication::sendEvent(window->widget(), &click);
  QCoreApplication::processEvents();
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->geometry().topLeft(), window->widget()->mapToGlobal(inside));
  menu->hide();
}

}  // namespace
}  // namespace platform::qt
