#include "platform/text/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace platform::text {
namespace {

// What the signal handlers need, set while a terminal is in use. Only one is at a time.
volatile std::sig_atomic_t interruptFlag = 0;
volatile std::sig_atomic_t resizedFlag = 0;
int wakeRead = -1, wakeWrite = -1;  // the handler's note to a waiting poll
int rawFd = -1;                      // the terminal to put back before the program ends by a signal
struct termios cookedModes {};

constexpr int kEnding[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousInterrupt {}, previousEnding[3] {}, previousStop {}, previousResize {};

extern "C" void onInterrupt(int) {
  interruptFlag = 1;
  if (wakeWrite >= 0) {
    const char note = 'i';
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &note, 1);
  }
}

// The terminal's size changed: the screen is drawn anew at the next chance.
extern "C" void onResize(int) {
  resizedFlag = 1;
  if (wakeWrite >= 0) {
    const char note = 'w';
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &note, 1);
  }
}

// The terminal as it was found, then the signal's usual end.
extern "C" void onEnding(int number) {
  if (rawFd >= 0) ::tcsetattr(rawFd, TCSANOW, &cookedModes);
  ::signal(number, SIG_DFL);
  ::raise(number);
}

int envNumber(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return 0;
  const long n = std::strtol(value, nullptr, 10);
  return n > 0 && n < 10000 ? static_cast<int>(n) : 0;
}

constexpr std::size_t kLongestQueue = 1 << 20;  // beyond this a stalled terminal loses the oldest

}  // namespace

Terminal::Terminal(int inFd, int outFd, bool ownSignals) : in_(inFd), out_(outFd), ownSignals_(ownSignals) {
  inputTty_ = ::isatty(in_) == 1;
  outputTty_ = ::isatty(out_) == 1;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = wake[0];
    wakeWrite = wake[1];
  }
  interruptFlag = 0;
  if (inputTty_ && ::tcgetattr(in_, &saved_) == 0) {
    struct termios raw = saved_;
    // Keys one at a time and unechoed; Ctrl+C, Ctrl+\ and Ctrl+Z still signals, no flow control.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    cookedModes = saved_;
    rawFd = in_;
    raw_ = ::tcsetattr(in_, TCSANOW, &raw) == 0;
  }
  if (!ownSignals_) return;
  struct sigaction act {};
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  act.sa_handler = onInterrupt;
  sigaction(SIGINT, &act, &previousInterrupt);
  act.sa_handler = onEnding;
  for (int i = 0; i < 3; ++i) sigaction(kEnding[i], &act, &previousEnding[i]);
  act.sa_handler = onResize;
  sigaction(SIGWINCH, &act, &previousResize);
  act.sa_handler = SIG_IGN;
  sigaction(SIGTSTP, &act, &previousStop);
}

Terminal::~Terminal() {
  drain();
  restoreError();
  if (writeFd_ >= 0) ::close(writeFd_);
  if (ownSignals_) {
    sigaction(SIGTSTP, &previousStop, nullptr);
    sigaction(SIGWINCH, &previousResize, nullptr);
    for (int i = 0; i < 3; ++i) sigaction(kEnding[i], &previousEnding[i], nullptr);
    sigaction(SIGINT, &previousInterrupt, nullptr);
  }
  if (raw_) ::tcsetattr(in_, TCSANOW, &saved_);
  rawFd = -1;
  if (wakeRead >= 0) ::close(wakeRead);
  if (wakeWrite >= 0) ::close(wakeWrite);
  wakeRead = wakeWrite = -1;
  interruptFlag = 0;
}

Terminal::Size Terminal::size() const {
  Size size;
  struct winsize ws {};
  if (outputTty_ && ::ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
    return size;
  }
  if (int columns = envNumber("COLUMNS")) size.columns = columns;
  if (int rows = envNumber("LINES")) size.rows = rows;
  return size;
}

void Terminal::write(std::string_view bytes) {
  if (outputGone_) return;
  queued_ += bytes;
  if (queued_.size() > kLongestQueue) queued_.erase(0, queued_.size() - kLongestQueue);
  if (unblocked_)
    flush();
  else
    drain();
}

void Terminal::unblock() {
  if (writeFd_ < 0) writeFd_ = platform::openUnblocked(out_);
  unblocked_ = writeFd_ >= 0;
  // Standard error must not wait either: a line it cannot take is lost, not waited for. It is as it was
  // again before the program ends.
  if (!error_) error_.emplace();
}

void Terminal::restoreError() { error_.reset(); }

void Terminal::flush() {
  const int fd = unblocked_ ? writeFd_ : out_;
  std::size_t done = 0;
  while (done < queued_.size() && !outputGone_) {
    const ssize_t n = ::write(fd, queued_.data() + done, queued_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      outputGone_ = true;  // the output is gone (EIO of a closed terminal): nothing more can be shown
    }
  }
  queued_.erase(0, done);
  if (outputGone_) queued_.clear();
}

void Terminal::drain() {
  while (!queued_.empty() && !outputGone_) {
    flush();
    if (queued_.empty()) break;
    struct pollfd p {unblocked_ ? writeFd_ : out_, POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
}

void Terminal::discardInput() {
  if (inputTty_) ::tcflush(in_, TCIFLUSH);
}

bool Terminal::takeInterrupt() {
  if (!interruptFlag) return false;
  interruptFlag = 0;
  return true;
}

bool Terminal::interruptWaiting() { return interruptFlag != 0; }

bool Terminal::takeResize() {
  if (!resizedFlag) return false;
  resizedFlag = 0;
  return true;
}

Terminal::Wait Terminal::wait(int ms, std::string& bytes) {
  // A terminal that hung up brings no keys any more; only a timeout or a signal can end the wait.
  if (gone_ && ms < 0) return Wait::Gone;
  struct pollfd p[2] = {{gone_ ? -1 : in_, POLLIN, 0}, {wakeRead, POLLIN, 0}};
  const int ready = ::poll(p, 2, ms);
  if (ready < 0) return Wait::Timeout;  // a signal: its note, if any, wakes the next wait
  // A Ctrl+C that came during this wait ends it; one that came earlier and waits to be taken does not.
  if (p[1].revents & POLLIN) {
    char drain[16];
    while (::read(wakeRead, drain, sizeof drain) > 0) {
    }
    if (interruptFlag) return Wait::Interrupt;
    if (resizedFlag) return Wait::Timeout;
  }
  if (gone_) return Wait::Timeout;
  if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[256];
    const ssize_t n = ::read(in_, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      return Wait::Input;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Wait::Timeout;
    gone_ = true;
    return Wait::Gone;
  }
  return Wait::Timeout;
}

}  // namespace platform::text
