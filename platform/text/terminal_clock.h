#pragma once
// Real time for a run in a terminal. A pause turns the spinner while it lasts and takes no keys.
// Tests may run it faster (every pause and timer `speed` times shorter), never the user's run.
#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace platform::text {

class TerminalClock : public Clock {
 public:
  explicit TerminalClock(unsigned speed = 1);
  std::uint64_t nowMs() const override;
  void sleep(std::uint32_t ms) override;
  void idle() override;
  bool isVirtual() const override { return false; }

  // Called now and then while the program waits (a pause, a command): the spinner turns.
  void onTick(std::function<void()> tick) { tick_ = std::move(tick); }
  // The real milliseconds that `ms` of this clock take (at least 1 for any wait at all).
  int realMs(std::uint64_t ms) const;

 private:
  unsigned speed_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastTick_;
  std::function<void()> tick_;
};

}  // namespace platform::text
