// timed_exec STAMP_FILE PROGRAM [ARGS...]: runs PROGRAM once and prints one line
//   <ms to first paint> <ms to exit> <peak resident KiB> <exit status>
// The clock starts just before the program is executed, so neither a shell nor this launcher's own
// start is counted. The program is told where to write its first-paint time (CLOCK_MONOTONIC in
// nanoseconds) through UPDATER_FIRST_SCREEN_STAMP; "-" for the first column when it wrote none
// (a headless run). The peak memory is the child's own, from wait4. The program's own output goes to
// /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

extern char** environ;

namespace {

long long nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: timed_exec STAMP_FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::string stampPath = argv[1];
  ::unlink(stampPath.c_str());
  ::setenv("UPDATER_FIRST_SCREEN_STAMP", stampPath.c_str(), 1);

  posix_spawn_file_actions_t quiet;
  ::posix_spawn_file_actions_init(&quiet);
  ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const long long start = nowNs();
  if (::posix_spawn(&child, argv[2], &quiet, nullptr, argv + 2, environ) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 2;
  }
  const long long end = nowNs();

  std::string first = "-";
  long long paintedAt = 0;
  if (std::ifstream stamp(stampPath); stamp >> paintedAt) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(paintedAt - start) / 1e6);
    first = text;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%s %.3f %ld %d\n", first.c_str(), static_cast<double>(end - start) / 1e6, usage.ru_maxrss, code);
  return 0;
}
