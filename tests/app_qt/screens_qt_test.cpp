// The start-up screens and the main dialog as real windows: geometry from dialog units, fonts,
// texts in both languages, focus, icon and the language list's order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/program.h"
#include "emulator/emulated_bus.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_window.h"
#include "res/layouts.h"
#include "tests/app_qt/qt_run.h"
#include "tests/support/program_fixture.h"

namespace startup_test {
namespace {

using platform::qt::QtWindow;

// Script steps are handed the platform's general Dialog; this reaches the Qt window behind it, so
// that the tests can look at real widgets.
QtWindow& qtWindowOf(platform::Dialog& d) {
  auto* w = dynamic_cast<QtWindow*>(d.window());
  EXPECT_NE(w, nullptr);
  return *w;
}

// Dialog units of the layout font, measured here the way the dialog templates define them.
struct Units {
  // The font passed in must be the dialog's own, since both base units are measured from it and
  // every expected rectangle scales with them.
  explicit Units(const QFont& font) {
    QFontMetrics fm(font);
    int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded to the nearest pixel in whole numbers: a width
    // of 410 gives 410 / 26 = 15, then (15 + 1) / 2 = 8, where the exact average is 7.88.
    baseX = (width / 26 + 1) / 2;
    baseY = fm.height();
  }
  // Rounds to nearest with halves away from zero, for a positive c: 5 * 6 / 4 is 7.5 and gives (30
  // + 2) / 4 = 8, and -5 gives -8. The product is 64 bits wide so that it can't overflow.
  static int mulDiv(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
  }
  // Horizontal units are quarters of baseX and vertical ones eighths of baseY: with bases 8 and
  // 16, a position of (10, 10) is pixel (20, 20). Width and height are rounded on their own, not
  // as the difference of two rounded edges.
  QRect rect(int x, int y, int w, int h) const {
    return {mulDiv(x, baseX, 4), mulDiv(y, baseY, 8), mulDiv(w, baseX, 4), mulDiv(h, baseY, 8)};
  }
  int baseX = 0, baseY = 0;
};

// Every control with an id sits where the layout puts it, in pixels of the layout font's units.
void expectLayoutGeometry(QtWindow& w, int layoutId) {
  const res::LayoutSpec& layout = res::layout(layoutId);
  // QFontInfo tells which font was really matched, not the one asked for, so a substitute for a
  // font that isn't installed shows up here and explains the size mismatches that follow.
  QFontInfo dialogFont(w.widget()->font());
  EXPECT_EQ(dialogFont.family(), "IPAPGothic") << "layout " << layoutId;
  Units units(w.widget()->font());
  EXPECT_EQ(w.widget()->contentsRect().size(), units.rect(0, 0, layout.w, layout.h).size());
  for (const res::ControlSpec& c : layout.controls) {
    // Controls without an id share kNoId, so they can't be looked up one by one.
    if (c.id == res::kNoId) continue;
    QWidget* widget = w.control(c.id);
    // ASSERT leaves only this helper: the rest of the layout goes unchecked, but the calling
    // script step carries on.
    ASSERT_NE(widget, nullptr) << c.id;
    if (c.kind == res::ControlKind::DropDownList) {
      // The height of a drop-down counts its opened list; the closed box is shorter.
      EXPECT_EQ(widget->pos(), units.rect(c.x, c.y, c.w, c.h).topLeft()) << c.id;
      EXPECT_EQ(widget->width(), units.rect(c.x, c.y, c.w, c.h).width()) << c.id;
    } else {
      EXPECT_EQ(widget->geometry(), units.rect(c.x, c.y, c.w, c.h)) << "control " << c.id;
    }
  }
}

// Family and pixel size must match exactly, while the weight is a lower bound: a Bold face passes
// where DemiBold is asked for.
void expectFont(QWidget* widget, const char* family, int pixels, int minWeight) {
  ASSERT_NE(widget, nullptr);
  QFontInfo info(widget->font());
  EXPECT_EQ(info.family(), family);
  EXPECT_EQ(info.pixelSize(), pixels);
  EXPECT_GE(info.weight(), minWeight);
}

// A missing or different control gives a marker text, so the comparison fails with a readable
// message and not with a null pointer.
QString buttonText(QtWindow& w, int id) {
  auto* b = qobject_cast<QAbstractButton*>(w.control(id));
  return b ? b->text() : QStringLiteral("<no button>");
}

TEST(ScreensQt, EnglishRunThroughEveryStartupScreen) {
  QtRun run("0409");
  // Counts the inspections that really ran. The checks sit in callbacks, and one that was never
  // called would otherwise pass unnoticed.
  int inspected = 0;
  // These calls only queue steps, which are played once run.run() starts at the end. The callbacks
  // hold `inspected` by reference, so it has to outlive that call.
  run.script.act("terms", [&](platform::Dialog& d) {
    ++inspected;
    QtWindow& w = qtWindowOf(d);
    expectLayoutGeometry(w, res::kLayoutTerms);
    EXPECT_EQ(w.widget()->windowTitle(), "Updater");
    auto* list = qobject_cast<QComboBox*>(w.control(1016));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "English");
    EXPECT_EQ(list->itemText(1), "Japanese");
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(buttonText(w, 1), "Agree");
    EXPECT_EQ(buttonText(w, 2), "Cancel");
    expectFont(w.control(1012), "Liberation Sans", 17, QFont::DemiBold);
    // The trailing spaces belong to the expected text: five characters of name and three of
    // padding.
    EXPECT_EQ(qobject_cast<QLabel*>(w.control(1012))->text(), "KV930   ");
    auto* terms = qobject_cast<QPlainTextEdit*>(w.control(1000));
    ASSERT_NE(terms, nullptr);
    EXPECT_TRUE(terms->isReadOnly());
    EXPECT_TRUE(terms->toPlainText().startsWith("TERMS OF USE")) << terms->toPlainText().toStdString();
    EXPECT_EQ(w.widget()->focusWidget(), w.control(1));
  });
  run.script.click("terms", 1);
  run.script.act("notice", [&](platform::Dialog& d) {
    ++inspected;
    QtWindow& w = qtWindowOf(d);
    expectLayoutGeometry(w, res::kLayoutNotice);
    EXPECT_EQ(buttonText(w, 1), "Next");
    EXPECT_EQ(buttonText(w, 2), "Cancel");
    expectFont(w.control(1017), "Liberation Sans", 16, QFont::Bold);
    expectFont(w.control(1012), "Liberation Sans", 17, QFont::DemiBold);
    EXPECT_TRUE(qobject_cast<QLabel*>(w.control(1017))->text().contains("WARNING:"));
    EXPECT_EQ(w.widget()->focusWidget(), w.control(1));
  });
  run.script.click("notice", 1);
  run.script.act("main", [&](platform::Dialog& d) {
    ++inspected;
    QtWindow& w = qtWindowOf(d);
    expectLayoutGeometry(w, res::kLayoutMain);
    EXPECT_EQ(w.widget()->windowTitle(), "Updater");
    EXPECT_EQ(buttonText(w, 1), "Update");
    EXPECT_EQ(buttonText(w, 2), "Cancel");
    EXPECT_TRUE(qobject_cast<QLabel*>(w.control(1008))->text().startsWith("The following drive is found."));
    EXPECT_FALSE(w.control(1002)->isVisible());
    expectFont(w.control(1012), "Liberation Sans", 17, QFont::DemiBold);
    // Terms and notice put the focus on button 1, but here it is on Cancel, which is also the
    // default button, so a stray Enter doesn't start an update.
    EXPECT_EQ(w.widget()->focusWidget(), w.control(2));
    EXPECT_TRUE(qobject_cast<QPushButton*>(w.control(2))->isDefault());
    QIcon icon = w.widget()->windowIcon();
    EXPECT_FALSE(icon.isNull());
  });
  // The version screen opens from the main dialog by a system command, not by one of its buttons,
  // and main is waiting again once it closes.
  run.script.then("main", {platform::UserInput::SystemCommand, 16, platform::Notify::Clicked});
  run.script.act("version", [&](platform::Dialog& d) {
    ++inspected;
    QtWindow& w = qtWindowOf(d);
    expectLayoutGeometry(w, res::kLayoutVersion);
    EXPECT_TRUE(w.widget()->windowFlags() & Qt::FramelessWindowHint);
    bool versionLine = false;
    bool iconShown = false;
    // Goes through all labels and looks at what they show, so the checks depend neither on an id
    // nor on the order of the labels.
    for (QLabel* label : w.widget()->findChildren<QLabel*>()) {
      if (label->text() == "Updater Ver.2.10") versionLine = true;
      if (!label->pixmap().isNull()) iconShown = true;
    }
    EXPECT_TRUE(versionLine);
    EXPECT_TRUE(iconShown);
    EXPECT_TRUE(qobject_cast<QPushButton*>(w.control(1))->isDefault());
  });
  run.script.click("version", 1).then("main", escape());
  EXPECT_EQ(run.run(), 0);
  // One each for terms, notice, main and version.
  EXPECT_EQ(inspected, 4);
  // Steps still queued here would mean that the run ended before reaching a screen the script
  // expected.
  EXPECT_TRUE(run.script.done());
}

TEST(ScreensQt, JapaneseTextsAndFonts) {
  QtRun run("0411");
  int inspected = 0;
  run.script.act("terms", [&](platform::Dialog& d) {
    ++inspected;
    QtWindow& w = qtWindowOf(d);
    EXPECT_EQ(buttonText(w, 1), "はい");
    EXPECT_EQ(buttonText(w, 2), "いいえ");
    // The list keeps its order in both languages and only the selection moves: index 0 in the
    // English run, 1 here.
    EXPECT_EQ(qobject_cast<QComboBox*>(w.control(1016))->currentIndex(), 1);
  });
  run.script.click("terms", 1);
  run.script.act("notice", [&](platform::Dialog& d) {
    ++inspected;
    QtWindow& w = qtWindowOf(d);
    EXPECT_EQ(buttonText(w, 1), "次へ");
    // Half-width katakana on this screen, full-width on the main dialog below: two different
    // strings for the same word, so neither can stand in for the other.
    EXPECT_EQ(buttonText(w, 2), "ｷｬﾝｾﾙ");
    // The English run expects Liberation Sans at 16 pixels in Bold for this same control, so the
    // font follows the language along with the text.
    expectFont(w.control(1017), "IPAPGothic", 13, QFont::DemiBold);
    EXPECT_TRUE(qobject_cast<QLabel*>(w.control(1017))->text().startsWith("注意事項"));
  });
  run.script.click("notice", 1);
  run.script.act("main", [&](platform::Dialog& d) {
    ++inspected;
    QtWindow& w = qtWindowOf(d);
    EXPECT_EQ(buttonText(w, 1), "実行");
    EXPECT_EQ(buttonText(w, 2), "キャンセル");
    EXPECT_TRUE(qobject_cast<QLabel*>(w.control(1008))->text().startsWith("次の該当ドライブが見つかりました。"));
  });
  // Leaves by the window's close box where the English run uses Escape; both must end the program
  // with 0.
  run.script.then("main", closeBox());
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(inspected, 3);
}

}  // namespace
}  // namespace startup_test
