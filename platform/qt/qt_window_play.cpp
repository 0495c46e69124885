// The scripted user at a Qt window: every input goes through the real widgets, which then report it
// to the screen the way a user's click or key would.
#include "platform/qt/qt_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>

#include "platform/system_commands.h"

namespace platform::qt {

void QtWindow::post(const UserInput& input) {
  if (!inputEnabled_) return;
  Pending p;
  p.input = input;
  pending_.push_back(p);
}

std::optional<QtWindow::Pending> QtWindow::takePending() {
  if (pending_.empty()) return std::nullopt;
  Pending p = pending_.front();
  pending_.pop_front();
  return p;
}

void QtWindow::play(const UserInput& input) {
  ensureControls();
  switch (input.kind) {
    case UserInput::Command: {
      QWidget* w = control(input.id);
      if (auto* button = qobject_cast<QAbstractButton*>(w); button && input.notify == Notify::Clicked) {
        button->click();
        return;
      }
      if (auto* list = qobject_cast<QListWidget*>(w)) {
        if (input.notify == Notify::SelChange) {
          emit list->itemSelectionChanged();
          return;
        }
        if (input.notify == Notify::DblClick && list->currentItem()) {
          emit list->itemDoubleClicked(list->currentItem());
          return;
        }
      }
      if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (input.notify == Notify::SelChange) {
          emit combo->activated(combo->currentIndex());
          return;
        }
        if (input.notify == Notify::CloseUp) {
          combo->showPopup();
          combo->hidePopup();
          return;
        }
      }
      post(input);  // nothing on screen makes this one; hand it over as it is
      return;
    }
    case UserInput::Enter:
    case UserInput::Escape: {
      QWidget* target = dialog_->focusWidget();
      if (!target) target = dialog_.get();
      const int key = input.kind == UserInput::Enter ? Qt::Key_Return : Qt::Key_Escape;
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
      QCoreApplication::sendEvent(target, &press);
      QCoreApplication::sendEvent(target, &release);
      return;
    }
    case UserInput::CloseBox:
      dialog_->close();
      return;
    case UserInput::SystemCommand:
      if (systemMenu_)
        for (QAction* action : systemMenu_->actions())
          if (!action->isSeparator() && action->data().toInt() == input.id) {
            action->trigger();
            return;
          }
      post(input);
      // Then what the window system does with a command the screen leaves to it: its close, say,
      // closes the window as the close box does.
      if (systemDefault(static_cast<unsigned>(input.id)) == SystemDefault::Close) dialog_->close();
      return;
  }
}


}  // namespace platform::qt
