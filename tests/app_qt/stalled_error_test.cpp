// A windows run whose standard error is a terminal nobody reads (a stalled SSH link, a tmux pane in
// copy mode, Ctrl+S): none of the lines that go there holds up the download.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "platform/unblocked_error.h"
#include "run/main_ids.h"
#include "tests/app_qt/qt_run.h"
#include "tests/support/transcript_tap.h"

namespace startup_test {
namespace {

// A pseudo-terminal made this process's standard error for the test's span, its queue filled when
// asked; nobody reads it unless the guard has to (the run would then have waited for it).
class StalledError {
 public:
  StalledError() {
    user_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (user_ < 0 || ::grantpt(user_) != 0 || ::unlockpt(user_) != 0 || ::ptsname_r(user_, name, sizeof name) != 0)
      return;
    name_ = name;
    terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    savedError_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    ::dup2(terminal_, 2);
  }
  ~StalledError() {
    stopGuard();
    ::dup2(savedError_, 2);
    ::close(savedError_);
    ::close(terminal_);
    ::close(user_);
  }
  bool ready() const { return terminal_ >= 0 && savedError_ >= 0; }
  // The terminal's queue filled to the brim from another opening of the program's side: the terminal
  // moves what it holds on between its queues in its own time, so until it has no room left at all.
  void fill() const {
    const int fd = ::open(name_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const std::string block(4096, '.');
    struct pollfd room {fd, POLLOUT, 0};
    do {
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      while (::write(fd, ".", 1) > 0) {
      }
    } while (::poll(&room, 1, 200) > 0);
    ::close(fd);
  }
  // Reads the terminal only after a generous bound, so that a run that waits for it ends and says so.
  void startGuard() {
    guard_ = std::thread([this] {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!stop_ && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (stop_) return;
      rescued_ = true;
      while (!stop_) drain(50);
    });
  }
  void stopGuard() {
    stop_ = true;
    if (guard_.joinable()) guard_.join();
  }
  bool rescued() const { return rescued_; }
  // Everything the terminal holds now, read.
  std::string drain(int ms) const {
    std::string shown;
    char buffer[4096];
    struct pollfd p {user_, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      const ssize_t n = ::read(user_, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return shown;
  }

 private:
  int user_ = -1, terminal_ = -1, savedError_ = -1;
  std::string name_;
  std::thread guard_;
  std::atomic<bool> stop_ = false, rescued_ = false;
};

extern "C" void keepRunning(int) {}

TEST(StalledStandardError, TheDownloadGoesThroughAndStdCerrStaysUsable) {
  StalledError error;
  ASSERT_TRUE(error.ready());
  // The Ctrl+C of this test is held through the download, then handed to this handler, as the
  // program's own end would be.
  struct sigaction keep {}, previous {};
  keep.sa_handler = keepRunning;
  sigemptyset(&keep.sa_mask);
  sigaction(SIGINT, &keep, &previous);
  {
    const platform::UnblockedError unblocked;  // as the windows' start has it
    QtRun run("0409");
    std::ostringstream transcript;
    int pagesSent = 0;
    test_support::TranscriptTap hook(transcript, [&pagesSent](const std::string& line) {
      if (line.find("\"cdb\":\"F0 ") == std::string::npos || ++pagesSent != 10) return;
      ::raise(SIGINT);  // its acknowledgement goes to standard error at once
      std::cerr << "updater: a line of the program's own\n";
      qWarning("a warning of Qt's own");
    });
    std::ostream watched(&hook);
    run.qt->setTranscript(platform::Transcript(watched, run.clock));
    run.script.click("terms", 1).click("notice", 1);
    run.script.select("main", run::main_ids::kDriveList, 0);
    run.script.click("main", run::main_ids::kUpdate);
    run.script.then("transfer", {platform::UserInput::Command, 1}, [&] {
      error.fill();
      error.startGuard();
    });
    run.script.click("result", 1);
    run.run();
    error.stopGuard();
    EXPECT_FALSE(error.rescued()) << "the run waited for its standard error";

    Transcript t(transcript.str());
    int pages = 0;
    for (const Json& j : t.events("cdb")) pages += j["cdb"].get<std::string>().rfind("F0 ", 0) == 0;
    EXPECT_EQ(pages, 64);
    ASSERT_NE(t.firstOpen("result"), nullptr) << transcript.str();
    EXPECT_TRUE(run.script.done());

    // Once the terminal takes again, so do standard error and std::cerr.
    error.drain(100);
    std::cerr << "updater: seen again\n";
    EXPECT_TRUE(std::cerr.good());
    EXPECT_NE(error.drain(100).find("updater: seen again"), std::string::npos);
  }
  sigaction(SIGINT, &previous, nullptr);
}

}  // namespace
}  // namespace startup_test
