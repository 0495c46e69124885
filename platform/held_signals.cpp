#include "platform/held_signals.h"

#include <atomic>

namespace platform {
namespace {

constexpr int kHeld[4] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t arrived = 0;

// Only notes the signal: everything else waits until the hold ends.
extern "C" void noteSignal(int number) { arrived = number; }

}  // namespace

void HeldSignals::hold() {
  if (holding_) return;
  struct sigaction note {};
  note.sa_handler = noteSignal;
  sigemptyset(&note.sa_mask);
  note.sa_flags = SA_RESTART;
  for (int i = 0; i < 4; ++i) sigaction(kHeld[i], &note, &previous_[i]);
  holding_ = true;
}

void HeldSignals::release() {
  if (!holding_) return;
  holding_ = false;
  for (int i = 0; i < 4; ++i) sigaction(kHeld[i], &previous_[i], nullptr);
  const int waited = arrived;
  arrived = 0;
  // With the handling the program had before the hold, so that it ends as it would have ended.
  if (waited != 0) std::raise(waited);
}

int HeldSignals::waiting() { return arrived; }

}  // namespace platform
