#pragma once
// The window of one dialog, built with Qt Widgets from the dialog's layout table.
#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/progress_model.h"
#include "platform/qt/fonts.h"
#include "platform/qt/window_parts.h"
#include "platform/window.h"
#include "res/layouts.h"

class QAction;
class QDialog;
class QMenu;
class QObject;
class QTimer;
class QWidget;

namespace platform::qt {

class QtPlatform;

class QtWindow : public Window {
 public:
  QtWindow(QtPlatform& platform, Dialog& owner, const res::LayoutSpec& layout);
  ~QtWindow() override;

  void show() override;
  void hide() override;
  void setText(int id, std::string_view utf8) override;
  std::string text(int id) const override;
  void setVisible(int id, bool visible) override;
  bool isVisible(int id) const override;
  void setEnabled(int id, bool enabled) override;
  void setFocus(int id) override;
  int focus() const override;
  void setFont(int id, const FontSpec& font) override;
  void listReset(int id) override;
  void listAppend(int id, std::string_view entry) override;
  int listSelection(int id) const override;
  void listSelect(int id, int index) override;
  int comboCount(int id) const override;
  int comboSelection(int id) const override;
  void comboSelect(int id, int index) override;
  std::string comboItem(int id, int index) const override;
  void progressSetRange(int id, int lo, int hi) override;
  void progressSetStep(int id, int step) override;
  void progressStepIt(int id) override;
  void progressSetPos(int id, int pos) override;
  int progressPos(int id) const override;
  void setTimer(int timerId, unsigned ms) override;
  void killTimer(int timerId) override;
  void setInputEnabled(bool enabled) override;
  void setIcon(int iconId) override;
  bool hasSystemMenu() const override;
  void appendSystemMenuItem(int commandId, std::string_view text) override;

  // What the user did, or a timer that came due, waiting for the modal loop to hand it to the dialog.
  struct Pending {
    bool isTimer = false;
    UserInput input;
    int timerId = 0;
  };
  std::optional<Pending> takePending();
  void post(const UserInput& input);  // dropped while input is disabled

  // The scripted user: performs `input` on the real widgets (click, key, close box, menu).
  void play(const UserInput& input);

  // Virtual time: the timer due first, as (id, due ms); rearmVirtualTimer makes it due one interval
  // later (it fires again until the screen kills it).
  std::optional<std::pair<int, std::uint64_t>> nextVirtualTimer() const;
  void rearmVirtualTimer(int timerId);
  bool hasTimers() const { return !timers_.empty(); }

  bool inputEnabled() const { return inputEnabled_; }
  QDialog* widget() const;
  // Whether `widget` is in this window (not a pop-up of its own), asked without building the controls.
  bool owns(const QWidget& widget) const;
  QWidget* control(int id) const;  // null for an id the layout does not have
  const DialogUnits& units() const { return units_; }
  Dialog& owner() { return owner_; }
  // At `at` (a click's place), or for a menu asked for by a key at the focused control, else at the
  // window's top-left corner: never where the pointer happens to be.
  void openSystemMenu(std::optional<QPoint> at = std::nullopt);
  // The window's step as its accessible description and the names of the controls without a label,
  // in the program's language now.
  void applyAccessibleTexts();

 private:
  struct Timer {
    unsigned intervalMs = 0;
    std::uint64_t dueMs = 0;  // virtual time
    QTimer* qtimer = nullptr;  // real time
  };

  // The window itself is made with the screen; its controls when something first needs them (shown,
  // asked about, changed), so a screen that opens another before it is shown does not pay for them first.
  void build();
  void buildControls();
  void ensureControls() const;
  QWidget* createControl(const res::ControlSpec& ctl, QWidget* parent);
  void showProgress(int id);

  QtPlatform& platform_;
  Dialog& owner_;
  const res::LayoutSpec& layout_;
  std::unique_ptr<LayoutDialog> dialog_;
  std::unique_ptr<ControlInputFilter> filter_;
  DialogUnits units_;
  std::map<int, QWidget*> controls_;
  std::map<int, std::string> texts_;  // exactly as the screen set them
  std::map<int, ProgressModel> progress_;
  std::map<int, Timer> timers_;
  std::deque<Pending> pending_;
  QMenu* systemMenu_ = nullptr;
  bool inputEnabled_ = true;
  bool controlsBuilt_ = false;
  // A control the screen hid while it had the focus: the window holds the focus instead (nothing may
  // sit on a control no one can see), and the screen is still told it is there, as it set it.
  int hiddenFocus_ = -1;
};

}  // namespace platform::qt
