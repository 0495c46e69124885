#pragma once
// The user of a headless run: the queue of steps, plus what the tests need around it.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/headless/headless_platform.h"

namespace test_support {

class ScriptedUser : public platform::headless::QueueScript {
 public:
  // An action on a screen's controls before an input (picking a list entry): each runs once, the
  // first time its screen waits for input.
  ScriptedUser& act(std::string screen, std::function<void(platform::Dialog&)> action);
  // Runs on every keyboard read, with its index (the keys held may change between reads).
  std::function<void(int readIndex)> keyboardHook;

  std::optional<platform::UserInput> nextInput(platform::Dialog& dialog) override;
  void onKeyboardRead() override;

 private:
  std::deque<std::pair<std::string, std::function<void(platform::Dialog&)>>> actions_;
  int reads_ = 0;
};

}  // namespace test_support
