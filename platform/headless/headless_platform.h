#pragma once
// The headless back end: controls in memory, virtual time, a scripted user and a transcript.
// Used by the tests and by updater-rehearse. No Qt here.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/creation_failures.h"
#include "platform/dialog.h"
#include "platform/platform.h"

namespace platform::headless {

// Virtual milliseconds; sleep advances instantly. Going past the limit throws TimeLimitReached.
class VirtualClock : public Clock {
 public:
  std::uint64_t nowMs() const override { return now_; }
  void sleep(std::uint32_t ms) override;
  bool isVirtual() const override { return true; }
  void setLimit(std::uint64_t ms) { limit_ = ms; }
  // `wake` runs when virtual time reaches `ms`: a sleep across it stops there first, runs it and goes
  // on. One already due runs at the next sleep.
  void wakeAt(std::uint64_t ms, std::function<void()> wake) { alarms_.emplace(ms, std::move(wake)); }

 private:
  std::uint64_t now_ = 0;
  std::uint64_t limit_ = 24ull * 60 * 60 * 1000;  // one virtual day
  std::multimap<std::uint64_t, std::function<void()>> alarms_;
};

// The program waited for the user and the script had nothing that fits; the run is abandoned.
struct ScriptStalled : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct TimeLimitReached : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The scripted user.
class UserScript {
 public:
  virtual ~UserScript() = default;
  // The next input for `dialog`, which is shown and waits for the user; nullopt when the script has
  // nothing for this screen now (then a due timer fires, or the run stalls).
  virtual std::optional<UserInput> nextInput(Dialog& dialog) = 0;
  // A message box appeared; it is answered so when this returns.
  virtual BoxAnswer onMessageBox(Dialog* /*owner*/, std::string_view /*caption*/, std::string_view /*text*/,
                                 Icon /*icon*/) {
    return BoxAnswer::Ok;
  }
  // Called each time the program reads the keyboard, before the state is returned.
  virtual void onKeyboardRead() {}
  // What the script would do next, for the message of a stalled run ("" when there is nothing to say).
  virtual std::string describeNext() const { return {}; }
};

// A script for tests: steps in order, each addressed to a screen by name ("" = whichever is waiting).
class QueueScript : public UserScript {
 public:
  struct Step {
    std::string screen;
    UserInput input;
    std::function<void()> before;  // runs just before the input is given (drive changes, keys)
    std::function<void(Dialog&)> act = {};  // then acts on the waiting screen (picks a list entry)
  };
  QueueScript& then(std::string screen, UserInput input, std::function<void()> before = {});
  QueueScript& click(std::string screen, int id) { return then(std::move(screen), {UserInput::Command, id}); }
  // Enter, Escape or the close box.
  QueueScript& press(std::string screen, UserInput::Kind kind) { return then(std::move(screen), {kind, 0}); }
  // The user picks entry `index` of list box or drop-down `id`; the screen gets `notify` from it.
  QueueScript& select(std::string screen, int id, int index, Notify notify = Notify::SelChange);
  std::optional<UserInput> nextInput(Dialog& dialog) override;
  BoxAnswer onMessageBox(Dialog*, std::string_view, std::string_view, Icon) override;
  // Runs when the nth (0-based) message box appears.
  std::function<void(int index, std::string_view text)> messageBoxHook;
  // How the nth (0-based) message box is left; OK when unset.
  std::function<BoxAnswer(int index, std::string_view text)> messageBoxAnswer;
  bool done() const { return steps_.empty(); }
  std::string describeNext() const override;

 private:
  std::deque<Step> steps_;
  int boxes_ = 0;
};

// A message box as it was shown.
struct ShownMessageBox {
  std::string caption;
  std::string text;
  Icon icon;
  std::string detail;
  BoxAnswer answer = BoxAnswer::Ok;
};

class HeadlessPlatform : public Platform {
 public:
  explicit HeadlessPlatform(UserScript& script, std::string localeId = "0409");

  std::unique_ptr<Window> createWindow(Dialog& owner, const res::LayoutSpec& layout) override;
  void runModalLoop(Dialog& dialog) override;
  BoxAnswer messageBox(Dialog* owner, std::string_view caption, std::string_view text, Icon icon,
                       std::string_view detail = {}) override;
  void setCursor(CursorShape shape) override;
  std::unique_ptr<WaitEvent> createEvent() override;
  KeyState keyboard() override;
  std::string localeLanguageId() override { return localeId_; }
  bool claimSingleInstance() override { return !otherInstance_; }
  Clock& clock() override { return clock_; }

  VirtualClock& virtualClock() { return clock_; }
  void setKeys(KeyState keys) { keys_ = keys; }
  void setLocale(std::string id) { localeId_ = std::move(id); }
  void setOtherInstanceRunning(bool running) { otherInstance_ = running; }
  // The next `count` event creations fail (count < 0: all from now on).
  void failEventCreations(int count) { eventFailures_.failNext(count); }
  // The nth event creation of the run (1-based) fails.
  void failEventCreationNumber(std::uint64_t n) { eventFailures_.failNumber(n); }
  CursorShape cursor() const { return cursor_; }
  // Every message box of the run, in order.
  const std::vector<ShownMessageBox>& messageBoxes() const { return boxes_; }

 private:
  void defaultSystemCommand(Dialog& dialog, unsigned id);

  UserScript& script_;
  VirtualClock clock_;
  std::string localeId_;
  KeyState keys_;
  CursorShape cursor_ = CursorShape::Arrow;
  bool otherInstance_ = false;
  CreationFailures eventFailures_;
  std::vector<ShownMessageBox> boxes_;
};

}  // namespace platform::headless
