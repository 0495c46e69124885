// Windows built from the real layout tables: geometry, fonts, window decoration and control state.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>

#include "platform/headless/headless_platform.h"
#include "platform/qt/fonts.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_window.h"
#include "res/layouts.h"
#include "test_dialogs.h"

namespace platform::qt {
namespace {

using testing::RecordingDialog;

// The dialog font's base units, measured here without the back end's helpers: 9 points at 96 dpi is
// a 12-pixel IPAPGothic.
struct ExpectedUnits {
  int baseX;
  int baseY;
};

// The 52 letters' width divided by 26 is twice the average letter width; adding 1 before halving
// rounds it to the nearest pixel. A width of 338 gives 13, then 14 / 2 = 7, where the plain
// average is 6.5.
ExpectedUnits measureLayoutFont() {
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(12);
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(width / 26 + 1) / 2, metrics.ascent() + metrics.descent()};
}

// Integer scaling to the nearest pixel, halves upwards, for values that are not negative: 7 units
// at base 6 and divisor 4 give (42 + 2) / 4 = 11, where plain division gives 10. Widths count in
// quarters of baseX, heights in eighths of baseY.
int roundedScale(int value, int base, int divisor) { return (value * base + divisor / 2) / divisor; }

class WindowBuild : public ::testing::Test {
 protected:
  // Declared before the platform, which is given its address: members are built in this order and
  // destroyed in reverse, so the script outlives its user.
  headless::QueueScript script;
  QtPlatform platform{QtOptions{nullptr, &script, {}, {}, "updater-test-build"}};

  // Makes the window straight from the dialog's layout, without running the dialog modally.
  // Declare the dialog before the returned window, as the tests here do, so that the window is
  // destroyed first.
  std::unique_ptr<QtWindow> build(RecordingDialog& dialog) {
    return std::make_unique<QtWindow>(platform, dialog, res::layout(dialog.layoutId()));
  }
};

TEST_F(WindowBuild, LayoutFontIsTheJapaneseStandIn) {
  RecordingDialog dialog(platform, res::kLayoutTerms);
  auto window = build(dialog);
  // QFontInfo tells the face Qt really matched; the widget's QFont would only repeat the name that
  // was asked for.
  const QFontInfo info(window->widget()->font());
  ASSERT_EQ(info.family(), QStringLiteral("IPAPGothic"))
      << "Qt resolved the dialog font to another face; is fonts-ipafont-gothic installed?";
  EXPECT_EQ(info.pixelSize(), 12);
}

TEST_F(WindowBuild, GeometryFollowsDialogUnitsOfTheLayoutFont) {
  const ExpectedUnits units = measureLayoutFont();
  // With a base of 0 every expected x and width would come out as 0, and the comparisons below
  // would say nothing about the font.
  ASSERT_GT(units.baseX, 0);
  for (int layoutId : {res::kLayoutTerms, res::kLayoutVersion, res::kLayoutMain, res::kLayoutNotice,
                       res::kLayoutTransfer, res::kLayoutResult}) {
    SCOPED_TRACE("layout " + std::to_string(layoutId));
    RecordingDialog dialog(platform, layoutId);
    auto window = build(dialog);
    const res::LayoutSpec& layout = res::layout(layoutId);
    EXPECT_EQ(window->widget()->size(), QSize(roundedScale(layout.w, units.baseX, 4), roundedScale(layout.h, units.baseY, 8)));
    for (const auto& c : layout.controls) {
      // Controls that share the "no id" value cannot be looked up one by one through control().
      if (c.id == res::kNoId) continue;
      SCOPED_TRACE("control " + std::to_string(c.id));
      const QRect got = window->control(c.id)->geometry();
      EXPECT_EQ(got.x(), roundedScale(c.x, units.baseX, 4));
      EXPECT_EQ(got.y(), roundedScale(c.y, units.baseY, 8));
      EXPECT_EQ(got.width(), roundedScale(c.w, units.baseX, 4));
      // A drop-down's layout height includes its opened list; the closed box is shorter.
      if (c.kind == res::ControlKind::DropDownList)
        EXPECT_LE(got.height(), roundedScale(c.h, units.baseY, 8));
      else
        EXPECT_EQ(got.height(), roundedScale(c.h, units.baseY, 8));
    }
  }
}

TEST_F(WindowBuild, ScreenFontsResolveToTheInstalledStandIns) {
  // Each case pairs what a screen asks for with what Qt must end up with: a weight of 600 has to
  // arrive as DemiBold and 900 as Black, and the height is taken as pixels.
  struct Case {
    FontSpec ctl;
    const char* family;
    int pixels;
    QFont::Weight weight;
  } cases[] = {
      {{"arial", 17, 0, 600, 0}, "Liberation Sans", 17, QFont::DemiBold},
      {{"System", 16, 0, 900, 0}, "Liberation Sans", 16, QFont::Black},
      {{"ＭＳ Ｐゴシック", 13, 0, 600, 128}, "IPAPGothic", 13, QFont::DemiBold},
  };
  RecordingDialog dialog(platform, res::kLayoutNotice);
  auto window = build(dialog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl.face);
    // The same label takes each font in turn, so a later case also shows that a new font replaces
    // the one before.
    window->setFont(1017, c.ctl);
    const QFont font = window->control(1017)->font();
    ASSERT_EQ(QFontInfo(font).family(), QString::fromUtf8(c.family))
        << "Qt resolved another face; are fonts-liberation2 and fonts-ipafont-gothic installed?";
    EXPECT_EQ(font.pixelSize(), c.pixels);
    EXPECT_EQ(font.weight(), c.weight);
  }
}

// Japanese text is drawn in a Japanese stand-in whatever face the screen names: the Western ones reach
// IPAPGothic by their explicit fallback, not by the order of the machine's fontconfig.
TEST_F(WindowBuild, JapaneseTextFallsBackToTheJapaneseStandIn) {
  for (const char* face : {"arial", "System", "ＭＳ Ｐゴシック", "MS Gothic"}) {
    SCOPED_TRACE(face);
    FontSpec named;
    named.face = face;
    named.heightPx = 13;
    // Fallback happens for each stretch of text while it is laid out, so the font object alone
    // cannot show it. The glyph runs of a laid-out line name the face that supplies the glyphs.
    QTextLayout layout(QStringLiteral("利用規約に同意します"), resolveFont(named));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // An empty list would skip the loop below and let the test pass without checking a single
    // face.
    ASSERT_FALSE(runs.isEmpty());
    // The string_view makes this a comparison of characters; two `const char*` would be compared
    // by address.
    const std::string expected = std::string_view(face) == "MS Gothic" ? "IPAGothic" : "IPAPGothic";
    for (const QGlyphRun& run : runs) EXPECT_EQ(run.rawFont().familyName().toStdString(), expected);
  }
}

TEST_F(WindowBuild, TitleBarOrFramelessByLayout) {
  // These layouts carry a title bar, and with it a close button and a system menu. The second loop
  // holds the frameless ones, which must have no system menu either.
  for (int layoutId : {res::kLayoutTerms, res::kLayoutMain, res::kLayoutNotice}) {
    RecordingDialog dialog(platform, layoutId);
    auto window = build(dialog);
    EXPECT_EQ(window->widget()->windowTitle(), QStringLiteral("Updater"));
    EXPECT_FALSE(window->widget()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->widget()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(window->hasSystemMenu());
  }
  for (int layoutId : {res::kLayoutVersion, res::kLayoutTransfer, res::kLayoutResult}) {
    RecordingDialog dialog(platform, layoutId);
    auto window = build(dialog);
    EXPECT_TRUE(window->widget()->windowFlags().testFlag(Qt::FramelessWindowHint)) << layoutId;
    EXPECT_FALSE(window->hasSystemMenu());
  }
}

TEST_F(WindowBuild, HiddenControlsDefaultButtonAndAlignment) {
  RecordingDialog main(platform, res::kLayoutMain);
  auto window = build(main);
  EXPECT_FALSE(window->isVisible(1002));
  EXPECT_TRUE(window->isVisible(1001));
  // The default button follows the layout and not a fixed id: it is 2 here and 1 on the notice
  // layout below.
  EXPECT_TRUE(qobject_cast<QPushButton*>(window->control(2))->isDefault());
  EXPECT_FALSE(qobject_cast<QPushButton*>(window->control(1))->isDefault());
  // Hidden is just the state a control starts in; the program can show it later.
  window->setVisible(1002, true);
  EXPECT_TRUE(window->isVisible(1002));

  RecordingDialog notice(platform, res::kLayoutNotice);
  auto noticeWindow = build(notice);
  EXPECT_TRUE(qobject_cast<QPushButton*>(noticeWindow->control(1))->isDefault());
  EXPECT_TRUE(qobject_cast<QLabel*>(noticeWindow->control(1007))->alignment().testFlag(Qt::AlignHCenter));
  // The counterpart to label 1007: it fails if centring were applied to every label.
  EXPECT_FALSE(qobject_cast<QLabel*>(noticeWindow->control(1017))->alignment().testFlag(Qt::AlignHCenter));
}

TEST_F(WindowBuild, ApplicationIconOnTheWindowAndInTheVersionLayout) {
  RecordingDialog main(platform, res::kLayoutMain);
  auto window = build(main);
  window->setIcon(res::kIconApp);
  const QIcon icon = window->widget()->windowIcon();
  ASSERT_FALSE(icon.isNull()) << "icon 128 did not load";
  // One icon has to carry both sizes, so that neither is merely scaled from the other.
  EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
  EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));

  RecordingDialog version(platform, res::kLayoutVersion);
  auto versionWindow = build(version);
  // Text labels have a null pixmap and are not counted. Asking for exactly one picture catches a
  // missing icon as well as one put on two labels.
  int pictures = 0;
  for (const QLabel* label : versionWindow->widget()->findChildren<QLabel*>())
    if (!label->pixmap().isNull()) ++pictures;
  EXPECT_EQ(pictures, 1);
}

TEST_F(WindowBuild, SortedDropDownAndQuietSelection) {
  RecordingDialog dialog(platform, res::kLayoutTerms);
  auto window = build(dialog);
  // The test adds no entries itself: both are there once the window is built, in alphabetical
  // order and with none selected.
  ASSERT_EQ(window->comboCount(1016), 2);
  EXPECT_EQ(window->comboItem(1016, 0), "English");
  EXPECT_EQ(window->comboItem(1016, 1), "Japanese");
  EXPECT_EQ(window->comboSelection(1016), -1);
  window->comboSelect(1016, 1);
  EXPECT_EQ(window->comboSelection(1016), 1);
  EXPECT_EQ(window->text(1016), "Japanese") << "a drop-down's text is its selected entry";
  // Index 5 lies past the two entries. The selection is cleared to -1; it neither stays at 1 nor
  // moves to the last entry.
  window->comboSelect(1016, 5);
  EXPECT_EQ(window->comboSelection(1016), -1);
  // Asked last, so it covers the valid selection and the one out of range.
  EXPECT_FALSE(window->takePending()) << "a selection made by the program raised a notification";
}

TEST_F(WindowBuild, TextsAreKeptExactlyAndShownWithLineBreaks) {
  RecordingDialog dialog(platform, res::kLayoutTerms);
  auto window = build(dialog);
  const std::string prompt = "この使用承諾契約書に同意されますか？\r\n[はい]を選ぶと";
  window->setText(1013, prompt);
  // The text comes back with its "\r\n", while the label below is given a plain "\n". Both forms
  // matter: the program reads back what it set, and Qt breaks the line without showing a carriage
  // return.
  EXPECT_EQ(window->text(1013), prompt);
  EXPECT_EQ(qobject_cast<QLabel*>(window->control(1013))->text(),
            QStringLiteral("この使用承諾契約書に同意されますか？\n[はい]を選ぶと"));

  window->setText(1, "いいえ");
  EXPECT_EQ(qobject_cast<QPushButton*>(window->control(1))->text(), QStringLiteral("いいえ"));

  const std::string terms = "第1条\r\n本ソフトウェア\r\nLine three";
  window->setText(1000, terms);
  auto* edit = qobject_cast<QPlainTextEdit*>(window->control(1000));
  // The edit's own text has lost the carriage returns, as the next check shows, so this must be
  // compared with the string that was set.
  EXPECT_EQ(window->text(1000), terms);
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("第1条\n本ソフトウェア\nLine three"));
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(edit->textCursor().position(), 0) << "the terms text shows from its start";

  // A label shows its layout text until the screen changes it.
  EXPECT_EQ(window->text(1011), "");
}

TEST_F(WindowBuild, ListEntriesAndSelection) {
  RecordingDialog dialog(platform, res::kLayoutMain);
  auto window = build(dialog);
  window->listAppend(1001, "SCSI Port0 ID2 KOLVAR   KV930   Ver.1.000");
  window->listAppend(1001, "SCSI Port0 ID3 KOLVAR   KV930   Ver.1.000");
  auto* list = qobject_cast<QListWidget*>(window->control(1001));
  ASSERT_EQ(list->count(), 2);
  // Appending entries selects none of them.
  EXPECT_EQ(window->listSelection(1001), -1);
  window->listSelect(1001, 1);
  EXPECT_EQ(window->listSelection(1001), 1);
  // -1 takes the selection away again, and like the selection before it raises no notification.
  window->listSelect(1001, -1);
  EXPECT_EQ(window->listSelection(1001), -1);
  EXPECT_FALSE(window->takePending());
  window->listReset(1001);
  EXPECT_EQ(list->count(), 0);
}

TEST_F(WindowBuild, ProgressStartsOverPastTheMaximum) {
  RecordingDialog dialog(platform, res::kLayoutTransfer);
  auto window = build(dialog);
  window->progressSetRange(1003, 0, 3);
  window->progressSetStep(1003, 1);
  int seen[5];
  // Taken by reference, so each round stores its position in the array.
  for (int& pos : seen) {
    window->progressStepIt(1003);
    pos = window->progressPos(1003);
  }
  // The maximum is still reached and shown: the third step stands at 3, the fourth would be 4 and
  // lands on 0, and the fifth goes on to 1.
  EXPECT_EQ(std::vector<int>(std::begin(seen), std::end(seen)), (std::vector<int>{1, 2, 3, 0, 1}));
  // Setting a position behaves differently from stepping: 99 is held at the maximum of 3 and does
  // not start over.
  window->progressSetPos(1003, 99);
  EXPECT_EQ(window->progressPos(1003), 3);
}

}  // namespace
}  // namespace platform::qt
