#pragma once
// Standard error that holds up nothing: on a terminal or a pipe that takes nothing now (a stalled SSH
// link, a tmux pane in copy mode, Ctrl+S), a line it cannot take is lost, not waited for. Held signals'
// acknowledgements, the session inhibitor's problem, Qt's warnings and std::cerr's lines all go there,
// so no download waits for a reader of standard error. std::cerr stays usable after a lost line.
namespace platform {

// `fd` opened again as a file description of its own, non-blocking, so that neither the shell's nor
// this program's other streams change mode; -1 where it is no terminal or pipe (a regular file never
// blocks, and opening it again would write from its start).
int openUnblocked(int fd);

class UnblockedError {
 public:
  // Standard error written without waiting from now on, where it is a terminal or a pipe (a file never
  // blocks). Only the first of several at a time does it.
  UnblockedError();
  // Standard error waits for its reader again, as before, so the program's last words are whole.
  ~UnblockedError();
  UnblockedError(const UnblockedError&) = delete;
  UnblockedError& operator=(const UnblockedError&) = delete;

 private:
  bool mine_ = false;
};

}  // namespace platform
