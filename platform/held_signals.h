#pragma once
// Signals that would end the program (SIGTERM, SIGINT, SIGHUP, SIGQUIT) held while a drive is being
// written: a drive left half written must be power-cycled and may not start again. One that arrives
// meanwhile is acknowledged at once on standard error ("stopping once the drive is safe") and acted
// on, with its usual effect, only when the hold ends; a line then says what became of the drive. One
// the program was started with ignored stays ignored.
#include <csignal>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class HeldSignals {
 public:
  HeldSignals() = default;
  ~HeldSignals() { release(); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // From now on the signals wait. Holding twice is holding once.
  void hold();
  // The signals act again; one that waited takes effect now (by default: the program ends), after
  // one line on standard error: the signal, and `drive`, what became of the drive.
  void release(std::string_view drive = kDriveReleased);
  bool holding() const { return holding_; }

  // The signal that arrived during the hold and waits (0: none).
  static int waiting();
  // The one waiting that ends the program when the hold ends (0: none; a SIGINT that is the front
  // end's cancel request lets the run go on).
  static int ending();

  // What a front end does besides: SIGINT is its cancel request, not the end of the program (the
  // terminal's Ctrl+C); `beforeEnding` gets the ending line before the signal takes effect (to show
  // it and put out what waits to be shown). Cleared again with false and null.
  static void setInterruptIsCancel(bool cancel);
  static void setBeforeEnding(std::function<void(const std::string& line)> beforeEnding);

  // The acknowledgement of a held signal, without the line end: "updater: SIGTERM: stopping once the
  // drive is safe".
  static std::string acknowledgement(int number);
  static constexpr std::string_view kDriveReleased =
      "the drive was released; start the updater again to see its revision";

 private:
  bool holding_ = false;
  struct sigaction previous_[4] = {};
};

}  // namespace platform
