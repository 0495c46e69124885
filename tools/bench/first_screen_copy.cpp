// The start-up benchmark's yardstick: a bare Qt program that shows a copy of the updater's first
// screen (the terms screen, in English), built from the program's own layout table, texts and fonts,
// with none of the program around it. What the updater takes beyond it is the program's own share.
// With UPDATER_EXIT_ON_FIRST_SCREEN=1 and UPDATER_FIRST_SCREEN_STAMP=FILE it behaves as the updater
// and minimal_dialog do; `--screenshot FILE` saves the screen as the program's rehearsal screenshots
// are taken (tools/bench/first_screen_same.sh compares the two).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/qt/fonts.h"
#include "res/catalogue.h"
#include "res/layouts.h"
#include "run/fonts.h"
#include "tools/bench/quit_on_first_paint.h"
#include "ui/terms_dlg.h"

namespace {

using platform::qt::layoutFont;

QString text(std::string_view utf8) {
  QString t = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.remove(QLatin1Char('\r'));
  return t;
}

// The controls the terms screen's layout holds, made as the windows make them.
QWidget* control(const res::ControlSpec& c, const platform::qt::DialogUnits& units, QWidget* parent) {
  const QRect rect = units.toPixels(c.x, c.y, c.w, c.h);
  switch (c.kind) {
    case res::ControlKind::Button: {
      auto* button = new QPushButton(text(c.text), parent);
      button->setGeometry(rect);
      if (c.style & res::kDefaultButton) button->setDefault(true);
      return button;
    }
    case res::ControlKind::Edit: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setReadOnly((c.style & res::kReadOnly) != 0);
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      edit->setVerticalScrollBarPolicy((c.style & res::kVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      if (!(c.style & res::kBorder)) edit->setFrameStyle(QFrame::NoFrame);
      edit->setFocusPolicy((c.style & res::kNoTabStop) ? Qt::ClickFocus : Qt::StrongFocus);
      edit->setPlainText(text(c.text));
      edit->setGeometry(rect);
      return edit;
    }
    case res::ControlKind::DropDownList: {
      auto* combo = new QComboBox(parent);
      QStringList items = text(c.text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      if (c.style & res::kSorted)
        std::stable_sort(items.begin(), items.end(),
                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
      combo->addItems(items);
      combo->setCurrentIndex(-1);
      combo->setGeometry(rect.x(), rect.y(), rect.width(), std::min(combo->sizeHint().height(), rect.height()));
      return combo;
    }
    default: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment((c.style & res::kCentred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
      label->setText(text(c.text));
      label->setGeometry(rect);
      return label;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const res::Catalogue catalogue = res::Catalogue::builtIn();
  const res::LayoutSpec& layout = res::layout(res::kLayoutTerms);

  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
  if (layout.style & res::kTitleBar) {
    flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (layout.style & res::kMinimiseBox) flags |= Qt::WindowMinimizeButtonHint;
  }
  QDialog dialog(nullptr, flags);
  dialog.setWindowTitle(text(layout.title));
  const QFont font = layoutFont(layout.fontFace, layout.fontPoints);
  dialog.setFont(font);
  const platform::qt::DialogUnits units = platform::qt::dialogUnits(font);
  dialog.setFixedSize(units.toPixelsX(layout.w), units.toPixelsY(layout.h));
  std::map<int, QWidget*> controls;
  for (const res::ControlSpec& c : layout.controls) controls[c.id] = control(c, units, &dialog);

  // What the terms screen sets in English before it is shown.
  namespace ids = ui::terms_ids;
  qobject_cast<QAbstractButton*>(controls[ids::kAgree])->setText(text(catalogue.text(res::row::kAgreeEnglish)));
  qobject_cast<QAbstractButton*>(controls[ids::kRefuse])->setText(text(catalogue.text(res::row::kRefuseEnglish)));
  qobject_cast<QLabel*>(controls[ids::kPrompt])->setText(text(catalogue.text(res::row::kTermsPromptEnglish)));
  if (const auto terms = catalogue.terms(res::kTermsEnglish)) {
    auto* edit = qobject_cast<QPlainTextEdit*>(controls[ids::kTermsText]);
    const auto end = std::find(terms->begin(), terms->end(), std::uint8_t{0});
    edit->setPlainText(text(std::string(terms->begin(), end)));
    edit->moveCursor(QTextCursor::Start);
    edit->verticalScrollBar()->setValue(0);
  }
  qobject_cast<QComboBox*>(controls[ids::kLanguageList])->setCurrentIndex(0);  // "English", sorted first
  controls[ids::kModelLabel]->setFont(platform::qt::resolveFont(run::kModelLabelFont));
  qobject_cast<QLabel*>(controls[ids::kModelLabel])->setText(text(catalogue.text(res::row::kScanProduct)));
  controls[ids::kAgree]->setFocus(Qt::OtherFocusReason);

  bench::QuitOnFirstPaint quit;
  quit.watch(dialog);

  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) dialog.raise();  // as the windows do
  dialog.activateWindow();
  if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0) {
    // Taken as the rehearsal takes its screenshot of a screen that has just opened.
    return dialog.grab().save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
  }
  dialog.exec();
  return 0;
}
