/*
 * Turns handler calls into strings in `seen`, which is filled before a hook or the base class gets
 * its turn, so the entry is there even if the hook ends the dialog. OK and Cancel then go on to
 * Dialog's own handling, while commands, timers and system commands stop here. A hook left empty
 * is skipped.
 */
#pragma once
// A screen for the tests: any layout, records what reaches its handlers, and lets a test hook them.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialog.h"
#include "platform/qt/qt_window.h"

namespace platform::qt::testing {

class RecordingDialog : public Dialog {
 public:
  RecordingDialog(Platform& platform, int layoutId, std::string screen = "test")
      : Dialog(platform, layoutId, std::move(screen)) {}

  std::vector<std::string> seen;
  bool placesFocus = false;  // onInit puts the focus itself
  std::function<void(RecordingDialog&)> onInit;
  std::function<void(RecordingDialog&, int id, Notify notify)> onCommandHook;
  std::function<void(RecordingDialog&, int timerId)> onTimerHook;

  // Needs a dialog that has a window, and a Qt one: the cast's result is dereferenced at once.
  QtWindow& qt() { return *dynamic_cast<QtWindow*>(window()); }

 protected:
  bool initDialogEvent() override {
    if (onInit) onInit(*this);
    // Read after onInit has run, so the hook itself may still set placesFocus.
    return !placesFocus;
  }
  void okEvent() override {
    seen.push_back("ok");
    Dialog::okEvent();
  }
  void cancelEvent() override {
    seen.push_back("cancel");
    Dialog::cancelEvent();
  }
  void commandEvent(int id, Notify notify) override {
    seen.push_back("command " + std::to_string(id) + " " + std::to_string(static_cast<int>(notify)));
    if (onCommandHook) onCommandHook(*this, id, notify);
  }
  void timerEvent(int timerId) override {
    seen.push_back("timer " + std::to_string(timerId));
    if (onTimerHook) onTimerHook(*this, timerId);
  }
  void sysCommandEvent(unsigned id) override { seen.push_back("syscommand " + std::to_string(id)); }
};

}  // namespace platform::qt::testing
