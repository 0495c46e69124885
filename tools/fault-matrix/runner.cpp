#include "tools/fault-matrix/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <vector>

extern char** environ;

namespace fault_matrix {

namespace {

constexpr std::size_t kErrKept = 1u << 20;  // shown and kept of standard error; all of it is searched
constexpr int kPollMs = 50;

// The runs going now, by process id (each the leader of its group).
std::mutex runsMutex;
std::set<pid_t> runs;
bool ending = false;  // endAllRuns() was called: no run starts any more

// An end is -1 when it is not open, which lets closeBoth() run after one end was closed by hand.
// There is no destructor: each return path of play() has to close what it opened.
struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void closeBoth() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
    read = write = -1;
  }
};

// Reads what is there; false at end of file or on an error.
bool drain(int fd, std::string& into, std::size_t keep) {
  std::array<char, 65536> buffer;
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  // Bytes past `keep` are still read, then dropped. If they were left in the pipe, a flooding
  // child would block on its write and never finish.
  const std::size_t room = into.size() < keep ? keep - into.size() : 0;
  into.append(buffer.data(), std::min<std::size_t>(room, static_cast<std::size_t>(n)));
  return true;
}

// Keeps the start of the run's standard error and searches all of it for a sanitizer report.
void searchErr(const std::string& path, Played& played) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  SanitizerScan scan;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    scan.feed(piece);
    played.err.append(piece.substr(0, kErrKept - std::min(kErrKept, played.err.size())));
  }
  close(fd);
  played.sanitizerReport = scan.report();
}

}  // namespace

Played play(const std::filesystem::path& rehearse, const std::filesystem::path& scenario,
            const std::filesystem::path& work, const Bounds& bounds) {
  Played played;
  Pipe out;
  if (!out.open()) {
    played.end.exitStatus = 127;
    played.err = "fault-matrix: no pipe for the run\n";
    return played;
  }
  // Standard error goes to a file, searched whole after the run: a report after a flood is found too.
  const std::string errPath = (work / "stderr").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);  // a group of its own, so that a bound ends all of it
  sigset_t none, pipeDefault;
  sigemptyset(&none);
  sigemptyset(&pipeDefault);
  sigaddset(&pipeDefault, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipeDefault);

  const std::string program = rehearse.string();
  const std::string workText = work.string();
  const std::string scenarioText = scenario.string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--work-parent"),
                             const_cast<char*>(workText.c_str()), const_cast<char*>(scenarioText.c_str()), nullptr};
  pid_t pid = -1;
  std::unique_lock registering(runsMutex);
  const int spawned =
      ending ? ECANCELED : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  if (spawned == 0) runs.insert(pid);
  registering.unlock();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(out.write);
  out.write = -1;
  if (spawned != 0) {
    out.closeBoth();
    played.end.exitStatus = 127;
    played.err = "fault-matrix: cannot start " + program + "\n";
    return played;
  }

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  bool outOpen = true, killed = false;
  while (outOpen) {
    pollfd fd{out.read, POLLIN, 0};
    if (poll(&fd, 1, kPollMs) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR))) {
      outOpen = drain(out.read, played.out, bounds.transcriptBytes + 1);
    }
    if (killed) continue;
    struct stat errFile {};
    if (elapsed() > bounds.seconds) {
      played.end.killedAtTimeBound = true;
    } else if (played.out.size() > bounds.transcriptBytes) {
      played.end.killedAtSizeBound = true;
    } else if (stat(errPath.c_str(), &errFile) == 0 && static_cast<std::size_t>(errFile.st_size) > bounds.errBytes) {
      played.end.killedAtErrBound = true;
    } else {
      continue;
    }
    kill(-pid, SIGKILL);
    killed = true;
  }
  out.closeBoth();

  // Waited for without reaping first: while it is registered its id cannot go to another process.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(runsMutex);
    runs.erase(pid);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  played.end.seconds = elapsed();
  if (WIFEXITED(status)) {
    played.end.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status) && !killed) {
    played.end.signal = WTERMSIG(status);
  }
  searchErr(errPath, played);
  // A cut transcript ends inside a line: what follows the last full line is not judged.
  if (killed) {
    const auto lastLine = played.out.rfind('\n');
    played.out.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
  }
  return played;
}

void endAllRuns() {
  std::lock_guard lock(runsMutex);
  ending = true;
  for (pid_t pid : runs) kill(-pid, SIGKILL);
}

}  // namespace fault_matrix
