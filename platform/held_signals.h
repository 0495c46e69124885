#pragma once
// Signals that would end the program (SIGTERM, SIGINT, SIGHUP, SIGQUIT) held while a drive is being
// written: a drive left half written must be power-cycled and may not start again. One that arrives
// meanwhile is acted on, with its usual effect, only when the hold ends.
#include <csignal>

namespace platform {

class HeldSignals {
 public:
  HeldSignals() = default;
  ~HeldSignals() { release(); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // From now on the signals wait. Holding twice is holding once.
  void hold();
  // The signals act again; one that waited takes effect now (by default: the program ends).
  void release();
  bool holding() const { return holding_; }

  // The signal that arrived during the hold and waits (0: none).
  static int waiting();

 private:
  bool holding_ = false;
  struct sigaction previous_[4] = {};
};

}  // namespace platform
