#pragma once
// The updater binary on a pseudo-terminal of its own (its controlling terminal), as a user over SSH
// meets it: the test reads what it shows (or stops reading), types, resizes the terminal, sends
// signals and hangs up. Every wait is for awaited output or the program's end, within a generous
// bound that only guards against a hang.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"

extern char** environ;

namespace terminal_test {

inline constexpr auto kBound = std::chrono::seconds(60);

inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TerminalSession {
 public:
  // The test's environment less any window system and locale, plus `changes` ("NAME=value").
  TerminalSession(std::vector<std::string> args, const std::vector<std::string>& changes, int columns = 80,
                  int rows = 24) {
    user_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (user_ < 0 || ::grantpt(user_) != 0 || ::unlockpt(user_) != 0 || ::ptsname_r(user_, name, sizeof name) != 0)
      return;
    name_ = name;
    resize(columns, rows);
    // Kept open here as well, to look at the terminal's modes after the program has gone.
    terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      if (key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key == "QT_QPA_PLATFORM" || key == "LANG" ||
          key == "LC_ALL" || key == "LC_MESSAGES" || key == "LC_CTYPE" || key.rfind("UPDATER_", 0) == 0)
        continue;
      if (std::none_of(changes.begin(), changes.end(), [&](const std::string& c) { return c.rfind(key + "=", 0) == 0; }))
        env.push_back(entry);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    args.insert(args.begin(), UPDATER_BINARY);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int fd = ::open(name_.c_str(), O_RDWR);  // the session's controlling terminal
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execve(UPDATER_BINARY, argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~TerminalSession() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) ::close(terminal_);
    if (user_ >= 0) ::close(user_);
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads until what was shown since `from` (a shownSize()) holds `what`, line ends as line feeds;
  // false after the bound.
  bool waitFor(const std::string& what, std::size_t from = 0) {
    return until([&] { return plain(shown_.substr(std::min(from, shown_.size()))).find(what) != std::string::npos; });
  }
  // Reads until the program has shown its `n`th prompt ("> " at a line's start).
  bool prompt(std::size_t n) {
    return until([&] { return prompts() >= n; });
  }
  // Reads until `condition` holds (checked between reads); false after the bound.
  bool until(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      read(50);
    }
    return true;
  }
  // Waits, reading nothing, until `condition` holds (a file the program writes, say).
  static bool withoutReading(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      ::usleep(20000);
    }
    return true;
  }

  void type(const std::string& keys) { [[maybe_unused]] ssize_t n = ::write(user_, keys.data(), keys.size()); }
  void signal(int number) { ::kill(pid_, number); }
  void resize(int columns, int rows) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(user_, TIOCSWINSZ, &size);  // the terminal's foreground group gets SIGWINCH
  }
  // The terminal stops taking output (a stalled SSH link, a paused tmux client): its queue is filled
  // to the brim from another opening of the program's side, and nobody reads it until read again.
  void stall() {
    const int fd = ::open(name_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const std::string block(4096, '.');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    for (int i = 0; i < 64 && ::write(fd, ".", 1) > 0; ++i) {
    }
    ::close(fd);
  }
  // The terminal goes away (a closed pane, an SSH link gone): its user side closes.
  void hangUp() {
    ::close(user_);
    user_ = -1;
  }

  // Waits for the end, reading all the while; the exit status, or -signal when a signal ended it.
  // Then reads what the terminal still holds up to its end of file (the last side of the terminal
  // closed), not up to a pause.
  int wait() {
    const auto limit = std::chrono::steady_clock::now() + kBound;
    while (!ended()) {
      if (std::chrono::steady_clock::now() > limit) return -1000;
      read(20);
    }
    endModes_ = modes();
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
    while (user_ >= 0 && std::chrono::steady_clock::now() < limit) {
      struct pollfd p {user_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && !read(0)) break;  // end of file: all of it read
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
  }
  // The terminal's modes now, or as the program left them once it has ended.
  struct termios modes() const {
    if (terminal_ < 0) return endModes_;
    struct termios t {};
    ::tcgetattr(terminal_, &t);
    return t;
  }
  // What the terminal showed, its line ends as line feeds; carriage returns that redraw a line stay.
  std::string shown() const { return plain(shown_); }
  std::size_t shownSize() const { return shown_.size(); }

 private:
  // Whether the program has ended (reaped here, its status kept).
  bool ended() {
    if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }
  static std::string plain(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i)
      if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) out += raw[i];
    return out;
  }
  std::size_t prompts() const {
    std::size_t n = 0;
    for (std::size_t at = shown_.find("\n> "); at != std::string::npos; at = shown_.find("\n> ", at + 1)) ++n;
    return n;
  }
  bool read(int ms) {
    if (user_ < 0) return false;
    struct pollfd p {user_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(user_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int user_ = -1, terminal_ = -1;
  std::string name_;
  pid_t pid_ = -1;
  int status_ = 0;
  struct termios endModes_ {};
  std::string shown_;
};

// A scratch folder holding the image, a private runtime folder for the lock, and the environment of
// a run there: its transcript, its update record and buses that are not there (the session lock is
// asked for and its absence said, whatever the machine), pauses and timers a thousand times faster.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startup_test::writeImage({});
    runtime_ = dir_.path() / "run";
    std::filesystem::create_directory(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
  }
  std::vector<std::string> env(const std::string& lang, const std::string& transcript = "t.jsonl") const {
    return {"XDG_RUNTIME_DIR=" + runtime_.string(), "UPDATER_TRANSCRIPT=" + (dir_.path() / transcript).string(),
            "UPDATER_TEXT_SPEED=1000", "LANG=" + lang, "XDG_STATE_HOME=" + (dir_.path() / "state").string(),
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir_.path() / "no-system-bus").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_.path() / "no-session-bus").string()};
  }
  test_support::ScratchDir dir_;
  std::filesystem::path runtime_;
};

}  // namespace terminal_test
