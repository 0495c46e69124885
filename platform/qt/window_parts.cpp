#include "platform/qt/window_parts.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>

#include "platform/qt/app_icon.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_window.h"

namespace platform::qt {

void raiseWindow(QWidget& window) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) window.raise();
}

// Pairs are replaced first, so that a "\r" still left can simply be dropped: "a\r\nb\rc" becomes
// "a\nbc".
QString displayText(std::string_view utf8) {
  QString text = fromUtf8(utf8);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.remove(QLatin1Char('\r'));
  return text;
}

QString fromUtf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

LayoutDialog::LayoutDialog(QtWindow& window, Qt::WindowFlags flags) : QDialog(nullptr, flags), window_(window) {}

void LayoutDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  // A window without a title bar has no close box, but the window manager still offers to close it
  // (Alt+F4, its window list): that stands for the key such a window takes, Esc. The screen decides
  // what Esc does; a screen that takes no input (the download) drops it.
  const bool titled = windowFlags().testFlag(Qt::WindowTitleHint);
  window_.post({titled || !event->spontaneous() ? UserInput::CloseBox : UserInput::Escape, 0, Notify::Clicked});
}

void LayoutDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  setWindowsIconAfterThisPaint();
}

void LayoutDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Mouse) {
    window_.openSystemMenu(event->globalPos());
  } else {
    window_.openSystemMenu();
  }
  event->accept();
}

NotifyingCombo::NotifyingCombo(QWidget* parent, QtWindow& window, int id)
    : QComboBox(parent), window_(window), id_(id) {}

void NotifyingCombo::showPopup() {
  open_ = true;
  QComboBox::showPopup();
}

void NotifyingCombo::hidePopup() {
  QComboBox::hidePopup();
  // A call with no showPopup() before it posts nothing. open_ is cleared before the post, so a
  // nested hidePopup() cannot report the same closing twice.
  if (!open_) return;
  open_ = false;
  window_.post({UserInput::Command, id_, Notify::CloseUp});
}

bool ControlInputFilter::eventFilter(QObject* watched, QEvent* event) {
  if (!window_.inputEnabled() && InputDropper::isUserInput(*event)) return true;
  // A pop-up of the window (the system menu, a drop-down's list) is a window of its own: its keys are
  // its own, Esc closes it and Enter picks its entry.
  if (auto* widget = qobject_cast<QWidget*>(watched); widget && !window_.owns(*widget)) return false;
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        window_.post({UserInput::Enter, 0, Notify::Clicked});
        return true;
      case Qt::Key_Escape:
        window_.post({UserInput::Escape, 0, Notify::Clicked});
        return true;
      case Qt::Key_Menu:  // the keys desktops use for a context menu; Alt+Space is the window manager's
        window_.openSystemMenu();
        return true;
      case Qt::Key_F10:
        if ((key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == Qt::ShiftModifier) {
          window_.openSystemMenu();
          return true;
        }
        break;
      default:
        break;
    }
  }
  if (event->type() == QEvent::FocusOut) {
    auto it = focusIds_.find(watched);
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // The focus moving to another control counts; the list's own popup or another window coming to
    // the front (a message box) does not, or a message box would bring itself back for ever.
    if (it != focusIds_.end() && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
      window_.post({UserInput::Command, it->second, Notify::KillFocus});
  }
  return false;
}

}  // namespace platform::qt
