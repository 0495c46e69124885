#pragma once
// The terminal the program runs in: the keys come one by one, unechoed (the program echoes what it
// takes), Ctrl+C stays a signal and becomes a request to cancel, and whatever ends the program
// leaves the terminal as it was found. Ctrl+Z does nothing while the program runs: a stopped updater
// could leave a drive half written.
#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/unblocked_error.h"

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

  // Queues `bytes` and writes what the terminal takes now. Once unblocked, nothing waits for a
  // terminal that takes nothing (a stalled SSH link, a paused tmux client): the rest stays queued
  // and goes out at the next write or flush; else the write waits until all is out.
  void write(std::string_view bytes);
  // From now on writing never waits (where the output can be opened anew without blocking).
  void unblock();
  // Writes what is queued as far as the terminal takes it now.
  void flush();
  // Bytes queued that the terminal has not taken yet.
  bool backlogged() const { return !queued_.empty(); }
  // Waits until the queue is out (the program ends; nothing of a drive waits any more).
  void drain();
  // Standard error waits for the terminal again, as it did before unblock().
  void restoreError();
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
  // The terminal's size changed since the last time this was asked (SIGWINCH); asking clears it.
  static bool takeResize();

 private:
  int in_, out_;
  bool inputTty_ = false;
  bool outputTty_ = false;
  bool raw_ = false;
  bool gone_ = false;
  bool ownSignals_ = true;
  struct termios saved_ {};
  int writeFd_ = -1;          // the output opened anew, non-blocking (its own file description)
  bool unblocked_ = false;
  std::optional<platform::UnblockedError> error_;  // standard error unblocked by unblock()
  bool outputGone_ = false;   // writes fail (the terminal closed): nothing more is shown
  std::string queued_;
};

}  // namespace platform::text
