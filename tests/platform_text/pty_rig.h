#pragma once
// A pseudo-terminal for the terminal back end's tests: the program's side, the user's side (typed
// into by a test, or answered prompt by prompt from a thread of its own) and what the user saw.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/text_platform.h"

namespace platform::text::testing {

class PtyRig {
 public:
  explicit PtyRig(int columns = 80, int rows = 24, bool outputElsewhere = false) {
    user_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (user_ >= 0 && ::grantpt(user_) == 0 && ::unlockpt(user_) == 0 && ::ptsname_r(user_, name, sizeof name) == 0)
      program_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(user_, TIOCSWINSZ, &size);
    shownFrom_ = user_;
    output_ = program_;
    if (outputElsewhere) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) == 0) {
        shownFrom_ = fds[0];
        output_ = fds[1];
      }
    }
    reader_ = std::thread([this] { read(); });
  }
  ~PtyRig() { finish(); }
  PtyRig(const PtyRig&) = delete;
  PtyRig& operator=(const PtyRig&) = delete;

  bool ok() const { return user_ >= 0 && program_ >= 0; }
  int program() const { return program_; }
  int output() const { return output_; }
  int user() const { return user_; }

  // Types `keys` on the user's side now.
  void type(const std::string& keys) const {
    [[maybe_unused]] const ssize_t n = ::write(user_, keys.data(), keys.size());
  }
  // Each time a prompt ("> " at the start of a line) appears, the next of `answers` is typed; "^C"
  // sends the process SIGINT instead (a Ctrl+C at the desk). "KEYS^C" and "KEYS^HUP" type KEYS and
  // at once send SIGINT or hang up, before the program can have taken them.
  void answer(std::vector<std::string> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }
  // The user's side hangs up.
  void hangUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    hungUp_ = true;
  }

  // The program's side closes; all the user saw, as the terminal got it.
  std::string finish() {
    if (program_ >= 0) {
      if (output_ == program_) ::tcdrain(program_);
      ::close(program_);
      if (output_ != program_) ::close(output_);
      program_ = output_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (shownFrom_ != user_ && shownFrom_ >= 0) ::close(shownFrom_);
    shownFrom_ = -1;
    if (user_ >= 0) ::close(user_);
    user_ = -1;
    return shown_;
  }
  // What was shown so far, as the terminal got it (carriage returns included).
  std::string raw() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }

 private:
  void read() {
    std::size_t prompts = 0;
    for (;;) {
      struct pollfd p {shownFrom_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 20);
      std::lock_guard<std::mutex> lock(mutex_);
      if (hungUp_ && user_ >= 0 && shownFrom_ == user_) {
        // Nothing more is read or typed; the program's side sees the line gone.
        ::close(user_);
        user_ = shownFrom_ = -1;
        return;
      }
      if (ready > 0) {
        char buffer[4096];
        const ssize_t n = ::read(shownFrom_, buffer, sizeof buffer);
        if (n <= 0 && !(n < 0 && errno == EINTR)) return;
        if (n > 0) shown_.append(buffer, static_cast<std::size_t>(n));
      }
      // A prompt is "> " after a line end; the user answers once it stands there.
      std::size_t seen = 0;
      for (std::size_t at = shown_.find("\n> "); at != std::string::npos; at = shown_.find("\n> ", at + 1)) ++seen;
      while (prompts < seen && !answers_.empty()) {
        ++prompts;
        const std::string keys = answers_.front();
        answers_.pop_front();
        if (keys == "^C") {
          ::kill(::getpid(), SIGINT);
        } else if (keys.ends_with("^C") || keys.ends_with("^HUP")) {
          // Keys, then at once Ctrl+C or the line hanging up, before the program has taken them.
          const bool hangUp = keys.ends_with("^HUP");
          const std::string typed = keys.substr(0, keys.size() - (hangUp ? 4 : 2));
          [[maybe_unused]] const ssize_t n = ::write(user_, typed.data(), typed.size());
          if (!hangUp) {
            ::kill(::getpid(), SIGINT);
          } else {
            hungUp_ = true;
          }
        } else {
          [[maybe_unused]] const ssize_t n = ::write(user_, keys.data(), keys.size());
        }
      }
      if (prompts < seen && answers_.empty()) prompts = seen;
    }
  }

  int user_ = -1, program_ = -1, output_ = -1, shownFrom_ = -1;
  std::mutex mutex_;
  std::string shown_;
  std::deque<std::string> answers_;
  bool hungUp_ = false;
  std::thread reader_;
};

// `shown` with the terminal's line ends ("\r\n") as plain line feeds; carriage returns that redraw a
// line stay.
inline std::string plain(const std::string& shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    out += shown[i];
  }
  return out;
}

// A scripted user that types what the test gives it, turn by turn: the keys and how many of them act.
// A turn is taken only while the screen takes input, unless it is marked to come regardless.
class ListTypist : public Typist {
 public:
  struct Keys {
    std::string keys;
    int count = 1;
    bool evenWithoutInput = false;
  };
  explicit ListTypist(const PtyRig& pty) : pty_(pty) {}
  std::deque<Keys> turns;
  std::deque<Keys> answers;  // at message boxes; when none is left: Enter
  int turn(Dialog& dialog) override {
    if (turns.empty() || !(dialog.inputEnabled() || turns.front().evenWithoutInput)) return 0;
    return take(turns);
  }
  int answer(Dialog*, std::string_view, std::string_view, Icon) override {
    if (answers.empty()) answers.push_back({"\r"});
    return take(answers);
  }
  std::string describeNext() const override { return "the test typed all it had"; }

 private:
  int take(std::deque<Keys>& from) {
    const Keys next = from.front();
    from.pop_front();
    pty_.type(next.keys);
    return next.count;
  }
  const PtyRig& pty_;
};

}  // namespace platform::text::testing
