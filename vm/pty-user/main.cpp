// vm-pty-user SCRIPT LOG PROGRAM [ARG...]: runs PROGRAM on a pseudo-terminal of its own (its
// controlling terminal, 80 x 24) and types at it as a user would, in real time. Each line of SCRIPT
// is TEXT, a tab and KEYS: once the terminal has shown TEXT and a prompt ("> ") after it (after where
// the line before matched), KEYS are typed ("\r" is Enter). Everything the terminal showed goes to LOG. Ends when the program
// does, with its exit status (128 + N for signal N); 124 when it shows nothing awaited for 120 s.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Step {
  std::string awaited;
  std::string keys;
};

std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
      out += '\r';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: vm-pty-user SCRIPT LOG PROGRAM [ARG...]\n";
    return 2;
  }
  std::vector<Step> steps;
  {
    std::ifstream script(argv[1]);
    for (std::string line; std::getline(script, line);) {
      const auto tab = line.find('\t');
      if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
      steps.push_back({line.substr(0, tab), unescaped(line.substr(tab + 1))});
    }
  }
  std::ofstream log(argv[2], std::ios::binary);

  const int user = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (user < 0 || ::grantpt(user) != 0 || ::unlockpt(user) != 0 || ::ptsname_r(user, name, sizeof name) != 0) {
    std::cerr << "vm-pty-user: no pseudo-terminal: " << std::strerror(errno) << '\n';
    return 1;
  }
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 24;
  ::ioctl(user, TIOCSWINSZ, &size);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int fd = ::open(name, O_RDWR);  // the session's controlling terminal
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execv(argv[3], argv + 3);
    ::_exit(127);
  }
  std::cout << "vm-pty-user: pid " << child << std::endl;

  std::string shown;
  std::size_t from = 0;
  std::size_t next = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    pollfd p{user, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(user, buffer, sizeof buffer);
      if (n > 0) {
        shown.append(buffer, static_cast<std::size_t>(n));
        log.write(buffer, n);
        log.flush();
      }
    }
    while (next < steps.size()) {
      // The text, then the prompt after it: keys typed before the prompt would be dropped.
      const auto at = shown.find(steps[next].awaited, from);
      if (at == std::string::npos) break;
      const auto prompt = shown.find("> ", at + steps[next].awaited.size());
      if (prompt == std::string::npos) break;
      from = prompt + 2;
      [[maybe_unused]] const ssize_t w = ::write(user, steps[next].keys.data(), steps[next].keys.size());
      ++next;
      lastProgress = std::chrono::steady_clock::now();
    }
    if (::waitpid(child, &status, WNOHANG) == child) break;
    if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(120)) {
      std::cerr << "vm-pty-user: waited 120 s for \"" << (next < steps.size() ? steps[next].awaited : "the end")
                << "\"\n";
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return 124;
    }
  }
  // What the program wrote last.
  for (pollfd p{user, POLLIN, 0}; ::poll(&p, 1, 100) > 0;) {
    char buffer[4096];
    const ssize_t n = ::read(user, buffer, sizeof buffer);
    if (n <= 0) break;
    log.write(buffer, n);
  }
  std::cout << "vm-pty-user: " << next << " of " << steps.size() << " steps typed" << std::endl;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
