// The updater started where no window system can be had: one line that says so, exit status 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "updater/display_check.h"

// Starts the real updater binary without a usable window system and compares its exit status and
// error output. runWithout builds the child's environment, spawns it with standard error going to
// a temporary file, waits for its end and hands the text back through err. The test expects the
// same result from both of its cases.
extern char** environ;

namespace {

// Runs the updater with the environment less the window-system variables, plus `extra`.
int runWithout(const std::vector<std::string>& extra, std::string& err) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  // envp points into the strings of env, so env must be complete by now: a later push_back could
  // leave these pointers dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = UPDATER_BINARY;
  char* argv[] = {binary.data(), nullptr};
  char errTemplate[] = "/tmp/updater-nodisplay-XXXXXX";
  const int errFd = mkstemp(errTemplate);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A file, unlike a pipe, can't fill up and block the child while the parent sits in waitpid.
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, UPDATER_BINARY, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  close(errFd);
  std::ifstream in(errTemplate);
  std::stringstream text;
  text << in.rdbuf();
  err = text.str();
  unlink(errTemplate);
  // Exit statuses run from 0 to 255, so -2 (not spawned) and -1 (not a normal exit) can't be
  // mistaken for one.
  if (spawned != 0) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NoDisplay, OneLineAndExitStatusOne) {
  const std::string line = std::string(updater::kNoDisplayLine) + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"no display named", {}},
      {"a display that is not there", {"DISPLAY=:93", "XAUTHORITY=/nonexistent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_EQ(runWithout(c.env, err), 1);
    EXPECT_EQ(err, line);
  }
}

}  // namespace
