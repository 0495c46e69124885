/*
 * Runs a test's own actions on a dialog just before the queued input is handed out.
 */
#include "tests/support/scripted_user.h"

namespace test_support {

ScriptedUser& ScriptedUser::act(std::string screen, std::function<void(platform::Dialog&)> action) {
  actions_.push_back({std::move(screen), std::move(action)});
  return *this;
}

std::optional<platform::UserInput> ScriptedUser::nextInput(platform::Dialog& dialog) {
  // Only the front action is looked at, so one meant for a later screen holds back those behind
  // it.
  if (!actions_.empty() && actions_.front().first == dialog.screen()) {
    // Taken off the queue before it runs, so an action that leads to another input does not run
    // twice.
    auto action = std::move(actions_.front().second);
    actions_.pop_front();
    action(dialog);
  }
  return QueueScript::nextInput(dialog);
}

void ScriptedUser::onKeyboardRead() {
  if (keyboardHook) keyboardHook(reads_);
  ++reads_;
}

}  // namespace test_support
