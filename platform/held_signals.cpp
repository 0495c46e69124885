#include "platform/held_signals.h"

#include <unistd.h>

#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr int kHeld[4] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr const char* kNames[4] = {"SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT"};
// Made before any hold: the handler may only write what is ready.
constexpr const char* kAcknowledged[4] = {
    "updater: SIGTERM: stopping once the drive is safe\n",
    "updater: SIGINT: stopping once the drive is safe\n",
    "updater: SIGHUP: stopping once the drive is safe\n",
    "updater: SIGQUIT: stopping once the drive is safe\n",
};
volatile std::sig_atomic_t arrived = 0;
bool errorIsTerminal = false;  // the acknowledgement then starts on a line of its own
bool interruptIsCancel = false;
std::function<void(const std::string&)> beforeEnding;

int indexOf(int number) {
  for (int i = 0; i < 4; ++i)
    if (kHeld[i] == number) return i;
  return -1;
}

// Notes the signal and says at once that it was heard: everything else waits until the hold ends.
extern "C" void noteSignal(int number) {
  if (arrived == 0) {
    const int i = indexOf(number);
    if (errorIsTerminal) [[maybe_unused]] const ssize_t n = ::write(2, "\r\n", 2);
    if (i >= 0) [[maybe_unused]] const ssize_t n = ::write(2, kAcknowledged[i], std::strlen(kAcknowledged[i]));
  }
  arrived = number;
}

}  // namespace

void HeldSignals::hold() {
  if (holding_) return;
  errorIsTerminal = ::isatty(2) == 1;
  struct sigaction note {};
  note.sa_handler = noteSignal;
  sigemptyset(&note.sa_mask);
  note.sa_flags = SA_RESTART;
  // One the program was started with ignored (nohup's SIGHUP, a background job's SIGINT) ends
  // nothing, so it is left ignored rather than said to stop the program.
  for (int i = 0; i < 4; ++i) {
    sigaction(kHeld[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler != SIG_IGN) sigaction(kHeld[i], &note, nullptr);
  }
  holding_ = true;
}

void HeldSignals::release(std::string_view drive) {
  if (!holding_) return;
  holding_ = false;
  for (int i = 0; i < 4; ++i) sigaction(kHeld[i], &previous_[i], nullptr);
  const int waited = arrived;
  arrived = 0;
  if (waited == 0) return;
  if (!(waited == SIGINT && interruptIsCancel)) {  // as ending() tells
    const int i = indexOf(waited);
    const std::string line =
        std::string("updater: ended by ") + (i >= 0 ? kNames[i] : "a signal") + ": " + std::string(drive);
    if (beforeEnding) beforeEnding(line);
    const std::string out = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(2, out.data(), out.size());
  }
  // With the handling the program had before the hold, so that it ends as it would have ended.
  std::raise(waited);
}

int HeldSignals::waiting() { return arrived; }

int HeldSignals::ending() { return arrived == SIGINT && interruptIsCancel ? 0 : static_cast<int>(arrived); }

void HeldSignals::setInterruptIsCancel(bool cancel) { interruptIsCancel = cancel; }

void HeldSignals::setBeforeEnding(std::function<void(const std::string&)> f) { beforeEnding = std::move(f); }

std::string HeldSignals::acknowledgement(int number) {
  const int i = indexOf(number);
  if (i < 0) return {};
  std::string line = kAcknowledged[i];
  line.pop_back();
  return line;
}

}  // namespace platform
