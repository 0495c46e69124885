#include "platform/headless/headless_platform.h"

#include <algorithm>
#include <utility>

#include "platform/headless/headless_window.h"
#include "platform/system_commands.h"

namespace platform::headless {

// Example: at 100 with an alarm at 120, sleep(50) stops at 120, runs the alarm with nowMs() giving
// 120, and then ends at 150.
void VirtualClock::sleep(std::uint32_t ms) {
  const std::uint64_t target = now_ + ms;
  while (!alarms_.empty() && alarms_.begin()->first <= std::min(target, limit_)) {
    // Taken out of the map before it runs, so the callback may add alarms; one that falls within
    // this sleep still runs in it.
    auto alarm = alarms_.extract(alarms_.begin());
    // An overdue alarm must not turn time back: one set for 80 runs at 100 if that is the time
    // now.
    now_ = std::max(now_, alarm.key());
    alarm.mapped()();
  }
  // Landing exactly on the limit is allowed.
  if (target > limit_) {
    now_ = limit_;
    throw TimeLimitReached("the run went past its virtual time limit of " + std::to_string(limit_) + " ms");
  }
  now_ = target;
}

// ---- QueueScript

QueueScript& QueueScript::then(std::string screen, UserInput input, std::function<void()> before) {
  steps_.push_back(Step{std::move(screen), input, std::move(before)});
  return *this;
}

QueueScript& QueueScript::select(std::string screen, int id, int index, Notify notify) {
  Step step{std::move(screen), UserInput{UserInput::Command, id, notify}, {}};
  // Runs in nextInput, before the command reaches handleInput, so the screen's handler already
  // sees the new selection.
  step.act = [id, index](Dialog& dialog) {
    // A disabled screen takes no pick either.
    if (!dialog.inputEnabled()) return;
    for (const auto& c : res::layout(dialog.layoutId()).controls) {
      if (c.id != id) continue;
      if (c.kind == res::ControlKind::DropDownList)
        dialog.comboSelect(id, index);
      else if (c.kind == res::ControlKind::ListBox)
        dialog.listSelect(id, index);
      return;
    }
  };
  steps_.push_back(std::move(step));
  return *this;
}

std::optional<UserInput> QueueScript::nextInput(Dialog& dialog) {
  if (steps_.empty()) return std::nullopt;
  // A step for another screen waits until that screen waits for the user.
  if (!steps_.front().screen.empty() && steps_.front().screen != dialog.screen()) return std::nullopt;
  // Removed from the queue before its callbacks run, so they may add steps. `before` comes first,
  // so `act` works on what it has set up.
  Step step = std::move(steps_.front());
  steps_.pop_front();
  if (step.before) step.before();
  if (step.act) step.act(dialog);
  return step.input;
}

BoxAnswer QueueScript::onMessageBox(Dialog*, std::string_view, std::string_view text, Icon) {
  const int index = boxes_++;
  if (messageBoxHook) messageBoxHook(index, text);
  return messageBoxAnswer ? messageBoxAnswer(index, text) : BoxAnswer::Ok;
}

std::string QueueScript::describeNext() const {
  if (steps_.empty()) return "the script has no steps left";
  return "its next step is for screen " + steps_.front().screen;
}

// ---- HeadlessPlatform

namespace {

class VirtualEvent : public WaitEvent {
 public:
  explicit VirtualEvent(std::function<void(std::uint32_t)> onWait) : onWait_(std::move(onWait)) {}
  void wait(std::uint32_t ms) override { onWait_(ms); }

 private:
  std::function<void(std::uint32_t)> onWait_;
};

}  // namespace

// The script is held by reference and must outlive the platform.
HeadlessPlatform::HeadlessPlatform(UserScript& script, std::string localeId)
    : script_(script), localeId_(std::move(localeId)) {}

std::unique_ptr<Window> HeadlessPlatform::createWindow(Dialog&, const res::LayoutSpec& layout) {
  return std::make_unique<HeadlessWindow>(layout, clock_);
}

void HeadlessPlatform::runModalLoop(Dialog& dialog) {
  for (;;) {
    if (dialog.ended() || quitRequested()) return;
    // Input goes ahead of timers, and no time passes here while the script has a step for this
    // screen.
    if (std::optional<UserInput> input = script_.nextInput(dialog)) {
      dialog.handleInput(*input);
      if (input->kind == UserInput::SystemCommand) defaultSystemCommand(dialog, static_cast<unsigned>(input->id));
      continue;
    }
    auto* window = dynamic_cast<HeadlessWindow*>(dialog.window());
    if (auto timer = window ? window->nextTimer() : std::nullopt) {
      const std::uint64_t now = clock_.nowMs();
      // Skipped for an overdue timer, where the unsigned difference would wrap to a huge sleep.
      if (timer->second.dueMs > now) clock_.sleep(static_cast<std::uint32_t>(timer->second.dueMs - now));
      // Rearmed before the handler, so that a killTimer or setTimer in the handler has the last
      // word.
      window->rearm(timer->first);
      dialog.handleTimer(timer->first);
      continue;
    }
    std::string message = "screen " + dialog.screen() + " waits for input; the script has no step for it";
    if (std::string next = script_.describeNext(); !next.empty()) message += " (" + next + ")";
    throw ScriptStalled(message);
  }
}

void HeadlessPlatform::defaultSystemCommand(Dialog& dialog, unsigned id) {
  // What the window system does with a system command the screen's handler left to it.
  if (dialog.ended() || quitRequested()) return;
  // Goes through handleInput, so the rules for disabled input and for screens without a title bar
  // apply here as well.
  if (systemDefault(id) == SystemDefault::Close) dialog.handleInput({UserInput::CloseBox, 0, Notify::Clicked});
}

BoxAnswer HeadlessPlatform::messageBox(Dialog* owner, std::string_view caption, std::string_view text, Icon icon,
                                       std::string_view detail) {
  if (quitRequested()) return BoxAnswer::Ok;
  logMessageBox(caption, text, icon, detail);
  boxes_.push_back({std::string(caption), std::string(text), icon, std::string(detail)});
  const BoxAnswer answer = script_.onMessageBox(owner, caption, text, icon);
  boxes_.back().answer = answer;
  logBoxAnswer(answer);
  return answer;
}

void HeadlessPlatform::setCursor(CursorShape shape) {
  cursor_ = shape;
  logCursor(shape);
}

std::unique_ptr<WaitEvent> HeadlessPlatform::createEvent() {
  if (eventFailures_.fails()) return nullptr;
  // The event captures the platform and must not outlive it. The wait is logged first, ahead of
  // anything an alarm writes during the sleep.
  return std::make_unique<VirtualEvent>([this](std::uint32_t ms) {
    logWait(ms);
    clock_.sleep(ms);
  });
}

KeyState HeadlessPlatform::keyboard() {
  // Called before keys_ is read, so a script can set the keys for this very read.
  script_.onKeyboardRead();
  logKeys(keys_);
  return keys_;
}

}  // namespace platform::headless
