#pragma once
// The dialog base every screen derives from: initialisation, OK and cancel commands, command handlers
// by control id, timers, system commands, a modal run and controls by id.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/window.h"

namespace platform {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Notifications of controls.
enum class Notify { Clicked, SelChange, DblClick, KillFocus, CloseUp };

// What a user can do to a screen; the back ends turn clicks and keys into these.
struct UserInput {
  enum Kind { Command, Enter, Escape, CloseBox, SystemCommand } kind = Command;
  int id = 0;                        // control id (Command) or system command id (SystemCommand)
  Notify notify = Notify::Clicked;   // for Command
};

class Dialog {
 public:
  // `screen` names the screen in the transcript: terms, notice, main, transfer, result, version.
  Dialog(Platform& platform, int layoutId, std::string screen);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Builds the window, runs initDialogEvent, shows it and runs the modal loop. Returns the result given to
  // endDialog, or -1 when the end of the program ended it (or was requested before it opened).
  int doModal();
  void endDialog(int result);
  bool ended() const { return ended_; }
  bool isShown() const { return shown_; }
  int layoutId() const { return layoutId_; }
  const std::string& screen() const { return screen_; }
  Platform& platform() { return platform_; }

  // Routes one user input: the Enter key presses the focused push button, else the default button;
  // Escape and the close box are the cancel command; 1 goes to okEvent, 2 to cancelEvent. Ignored while
  // input is disabled. Called by the back ends' loops.
  void handleInput(const UserInput& input);
  // Called by the back ends' loops when a timer is due.
  void handleTimer(int timerId);
  bool inputEnabled() const { return inputEnabled_; }

  // Controls. Texts are UTF-8. Every visible change writes its transcript line.
  void setText(int id, std::string_view text);
  std::string text(int id) const;
  void showControl(int id, bool visible);
  void enableControl(int id, bool enabled);
  void setFocus(int id);
  int focus() const;
  void setFont(int id, const FontSpec& font);
  void listReset(int id);
  void listAppend(int id, std::string_view entry);
  int listSelection(int id) const;
  // The entries of a list box as the screen filled it.
  const std::vector<std::string>& listEntries(int id) const;
  void listSelect(int id, int index);
  int comboCount(int id) const;
  int comboSelection(int id) const;
  void comboSelect(int id, int index);
  void progressSetRange(int id, int lo, int hi);
  void progressSetStep(int id, int step);
  void progressStepIt(int id);
  void progressSetPos(int id, int pos);
  int progressPos(int id) const;
  void setTimer(int timerId, unsigned ms);
  void killTimer(int timerId);
  void setInputEnabled(bool enabled);
  void setIcon(int iconId);
  bool hasSystemMenu() const;
  void appendSystemMenuItem(int commandId, std::string_view text);
  BoxAnswer messageBox(std::string_view caption, std::string_view text, Icon icon, std::string_view detail = {});

  Window* window() { return window_.get(); }
  const Window* window() const { return window_.get(); }

 protected:
  // The framework's hooks, each named for the event it answers (the screens' own handlers keep their
  // OnXxx names). initDialogEvent returns true to put the focus on the first tab
  // stop, false when it placed the focus itself.
  virtual bool initDialogEvent() { return true; }
  virtual void okEvent() { endDialog(kIdOk); }
  virtual void cancelEvent() { endDialog(kIdCancel); }
  virtual void commandEvent(int /*id*/, Notify /*notify*/) {}
  virtual void timerEvent(int /*timerId*/) {}
  virtual void sysCommandEvent(unsigned /*commandId*/) {}

 private:
  void dispatchCommand(int id, Notify notify);
  const res::ControlSpec* control(int id) const;
  bool logging() const;  // transcript lines are written only while the screen is shown
  void logProgress(int before, int id);

  Platform& platform_;
  int layoutId_;
  std::string screen_;
  std::unique_ptr<Window> window_;
  bool ended_ = false;
  bool shown_ = false;
  bool inputEnabled_ = true;
  int result_ = -1;
  const res::LayoutSpec* layout_ = nullptr;
  std::map<int, std::vector<std::string>> lists_;  // list box entries, for the transcript
  std::set<int> disabled_;                          // controls the screen disabled
};

}  // namespace platform
