/*
 * Scales the steady clock by speed_ and cuts each sleep into slices of at most 100 ms, with idle()
 * after each slice so that the tick callback keeps running.
 */
#include "platform/text/terminal_clock.h"

#include <algorithm>
#include <thread>

namespace platform::text {
namespace {

constexpr auto kTickEvery = std::chrono::milliseconds(100);

}  // namespace

// A speed of 0 counts as 1, because realMs() divides by it.
TerminalClock::TerminalClock(unsigned speed)
    : speed_(std::max(speed, 1u)), start_(std::chrono::steady_clock::now()), lastTick_(start_) {}

std::uint64_t TerminalClock::nowMs() const {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
  return static_cast<std::uint64_t>(us.count()) * speed_ / 1000;
}

int TerminalClock::realMs(std::uint64_t ms) const {
  if (ms == 0) return 0;
  // Rounded up: 5 ms at speed 10 take 1 real millisecond, not 0, so sleep() does not spin through
  // its last slice.
  const std::uint64_t real = (ms + speed_ - 1) / speed_;
  return static_cast<int>(std::min<std::uint64_t>(real, 0x7FFFFFFF));
}

void TerminalClock::sleep(std::uint32_t ms) {
  const std::uint64_t until = nowMs() + ms;
  for (std::uint64_t now = nowMs(); now < until; now = nowMs()) {
    const auto slice = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(realMs(until - now)), kTickEvery);
    std::this_thread::sleep_for(slice);
    idle();
  }
}

void TerminalClock::idle() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastTick_ < kTickEvery) return;
  lastTick_ = now;
  if (tick_) tick_();
}

}  // namespace platform::text
