/*
 * Runs a scenario against the terminal back end inside one process. playText opens a
 * pseudo-terminal, gives the program's side to the platform and the user's side to the typist, and
 * collects what is shown on a separate thread. Failures during setup and exceptions from the run
 * are written to err, and the status is then kExitNotPlayable.
 */
#include "rehearsal/text_play.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "platform/headless/headless_platform.h"
#include "platform/text/text_platform.h"
#include "rehearsal/lock_folder.h"
#include "rehearsal/text_typist.h"

namespace rehearsal {
namespace {

// Owns a file descriptor and closes it when it is replaced or destroyed; -1 stands for none.
// Moving leaves -1 behind, so that a descriptor is not closed twice.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A pseudo-terminal: the user's side and the program's side.
struct PseudoTerminal {
  Fd user;
  Fd program;
};

// Of the given size.
Result<PseudoTerminal> openPseudoTerminal(int columns, int rows) {
  const Error failed{"", "cannot make a pseudo-terminal"};
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of this process.
  Fd user(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  // The program's side can be opened only after grantpt and unlockpt have succeeded. On an early
  // return the Fd objects close what was opened.
  if (user.get() < 0 || ::grantpt(user.get()) != 0 || ::unlockpt(user.get()) != 0) return failed;
  char name[128];
  if (::ptsname_r(user.get(), name, sizeof name) != 0) return failed;
  Fd program(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (program.get() < 0) return failed;
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // Both sides share one window size, so setting it on the user's side is enough for the program
  // to see it.
  if (::ioctl(user.get(), TIOCSWINSZ, &size) != 0) return failed;
  return PseudoTerminal{std::move(user), std::move(program)};
}

// Everything that arrives on `fd`, read on a thread of its own so that the program never waits for
// its output to be taken; until the writing side is gone.
class Drain {
 public:
  // The thread starts right here, which works because thread_ is declared last: fd_ and bytes_
  // exist before run uses them.
  explicit Drain(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Drain() {
    if (thread_.joinable()) thread_.join();
  }
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;
  // Call this once, after the writing side is closed, or the join keeps waiting. bytes_ needs no
  // lock because it is taken after the thread has ended.
  std::string finish() {
    thread_.join();
    return std::move(bytes_);
  }

 private:
  void run() {
    char buffer[4096];
    for (;;) {
      // A pipe ends with 0, but on Linux a pseudo-terminal reports an error once its other side is
      // closed. Errors other than EINTR therefore count as the end too.
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0)
        bytes_.append(buffer, static_cast<std::size_t>(n));
      else if (!(n < 0 && errno == EINTR))
        return;
    }
  }
  int fd_;
  std::string bytes_;
  std::thread thread_;
};

}  // namespace

int playText(const Scenario& scenario, std::ostream& out, std::ostream& err, PlayOptions options,
             TextPlayOptions text) {
  auto terminal = openPseudoTerminal(text.columns, text.rows);
  if (const Error* problem = std::get_if<Error>(&terminal)) {
    err << "updater-rehearse: " << problem->text() << '\n';
    return kExitNotPlayable;
  }
  Fd& user = std::get<PseudoTerminal>(terminal).user;
  Fd& program = std::get<PseudoTerminal>(terminal).program;
  Fd shownRead, shownWrite;
  // The typed keys still go through the pseudo-terminal; just the output moves to the pipe.
  if (text.outputElsewhere) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      err << "updater-rehearse: cannot make a pipe for the screens\n";
      return kExitNotPlayable;
    }
    shownRead.reset(fds[0]);
    shownWrite.reset(fds[1]);
  }
  const auto scratchLock = ScratchLockFolder::make();
  if (const Error* problem = std::get_if<Error>(&scratchLock)) {
    err << "updater-rehearse: " << problem->text() << '\n';
    return kExitNotPlayable;
  }
  const ScratchLockFolder& lockFolder = std::get<ScratchLockFolder>(scratchLock);
  // Another instance runs: it holds the lock in the rehearsal's folder.
  Fd otherInstance;
  if (scenario.otherInstance) {
    otherInstance.reset(::open((lockFolder.path() + "/updater.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // An flock lock belongs to the opened file, not to the process, so a second opening of the
    // same file is refused the lock even from within this process. The descriptor stays open until
    // the function returns, which covers the whole run.
    if (otherInstance.get() < 0 || ::flock(otherInstance.get(), LOCK_EX | LOCK_NB) != 0) {
      err << "updater-rehearse: cannot hold the lock of the other instance\n";
      return kExitNotPlayable;
    }
  }

  Drain drain(text.outputElsewhere ? shownRead.get() : user.get());
  int status = kExitNotPlayable;
  try {
    // The order of these objects matters: the platform is given pointers to the clock and the
    // typist, and the typist refers to the script inside rehearsal. They are destroyed in reverse
    // at the end of the block, while the terminal is still open.
    platform::headless::VirtualClock clock;
    clock.setLimit(scenario.timeLimitMs);
    Rehearsal rehearsal(scenario, out, err, options);
    ScenarioTypist typist(rehearsal.script(), user.get());
    platform::text::TextOptions o;
    o.inFd = program.get();
    o.outFd = text.outputElsewhere ? shownWrite.get() : program.get();
    o.clock = &clock;
    o.typist = &typist;
    o.localeId = scenario.locale;
    o.codeset = "UTF-8";
    o.lockFolder = lockFolder.path();
    platform::text::TextPlatform platform(o);
    if (scenario.eventFailures) platform.failEventCreations(scenario.eventFailures);
    for (auto n : scenario.failedEventNumbers) platform.failEventCreationNumber(n);
    rehearsal.setKeyHandler([&typist](const platform::KeyState& keys) { typist.holdKeys(keys); });
    rehearsal.setWakeClock(&clock);
    status = rehearsal.run(platform);
  } catch (const std::exception& e) {
    err << "updater-rehearse: " << e.what() << '\n';
  }
  // All the program wrote reaches the other side before its side closes.
  if (!text.outputElsewhere) ::tcdrain(program.get());
  // Both writing sides are closed before finish, as the reader would otherwise see no end and the
  // join would not return. The user's side stays open meanwhile because the reader may still be
  // using it.
  program.reset();
  shownWrite.reset();
  const std::string shown = drain.finish();
  if (text.terminal) *text.terminal << shown;
  return status;
}

}  // namespace rehearsal
