#pragma once
// The pieces a dialog window is made of: the window itself, the drop-down that reports closing up,
// the filter that gives keys and focus changes to the screen, and the texts they show.
#include <QComboBox>
#include <QDialog>
#include <QObject>
#include <QString>
#include <map>
#include <string_view>

namespace platform::qt {

class QtWindow;

// Brings `window` to the front; a window system without a stacking order (offscreen) is not asked,
// which would only print a warning for each window.
void raiseWindow(QWidget& window);

// "\r\n" as the widgets show a line break.
QString displayText(std::string_view utf8);
QString fromUtf8(std::string_view utf8);

// The dialog window: the close box becomes the cancel command of the screen instead of closing it.
class LayoutDialog : public QDialog {
 public:
  LayoutDialog(QtWindow& window, Qt::WindowFlags flags);
  void reject() override {}  // the screen decides when it ends
  QtWindow& window() { return window_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QtWindow& window_;
};

// A drop-down list that says when its list closes up.
class NotifyingCombo : public QComboBox {
 public:
  NotifyingCombo(QWidget* parent, QtWindow& window, int id);
  void showPopup() override;
  void hidePopup() override;

 private:
  QtWindow& window_;
  int id_;
  bool open_ = false;
};

// Keys and focus of the window and every control in it: Enter and Esc belong to the screen, and a
// disabled window takes no input at all.
class ControlInputFilter : public QObject {
 public:
  explicit ControlInputFilter(QtWindow& window) : window_(window) {}
  // Focus leaving `widget` is reported as control `id` losing it.
  void watchFocus(QWidget* widget, int id) { focusIds_[widget] = id; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QtWindow& window_;
  std::map<QObject*, int> focusIds_;
};

}  // namespace platform::qt
