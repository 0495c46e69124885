#pragma once
// The terminal the program runs in: the keys come one by one, unechoed (the program echoes what it
// takes), Ctrl+C stays a signal and becomes a request to cancel, and whatever ends the program
// leaves the terminal as it was found. Ctrl+Z does nothing while the program runs: a stopped updater
// could leave a drive half written.
#include <termios.h>

#include <string>
#include <string_view>

namespace platform::text {

class Terminal {
 public:
  // Reads keys from `inFd` and writes to `outFd` (the same terminal, or output elsewhere). With
  // `ownSignals` Ctrl+C becomes a request to cancel and Ctrl+Z does nothing; without (a rehearsal's
  // pseudo-terminal) the process keeps its signals as they are.
  Terminal(int inFd, int outFd, bool ownSignals = true);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool inputIsTerminal() const { return inputTty_; }
  bool outputIsTerminal() const { return outputTty_; }
  // The terminal hung up: no key will come any more.
  bool gone() const { return gone_; }

  struct Size {
    int columns = 80;
    int rows = 24;
  };
  // The terminal's size now; 80 × 24 where the output is no terminal (or COLUMNS and LINES say).
  Size size() const;

  void write(std::string_view bytes);
  // Keys typed while the program did not ask are dropped, as the windows drop them.
  void discardInput();

  enum class Wait { Input, Interrupt, Timeout, Gone };
  // Waits up to `ms` (negative: as long as it takes) for keys, which are appended to `bytes`, or for
  // a Ctrl+C that comes meanwhile. Gone: the terminal has hung up (at once, for a wait without end
  // after that).
  Wait wait(int ms, std::string& bytes);
  // A Ctrl+C that has not been taken yet; taking it clears it.
  static bool takeInterrupt();
  static bool interruptWaiting();

 private:
  int in_, out_;
  bool inputTty_ = false;
  bool outputTty_ = false;
  bool raw_ = false;
  bool gone_ = false;
  bool ownSignals_ = true;
  struct termios saved_ {};
};

}  // namespace platform::text
