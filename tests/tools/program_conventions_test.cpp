// The three programs on the command line: each prints its version, and each usage error is one line
// on standard error that begins with the program's name, with exit status 2 and nothing on standard
// output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

// Handed to each spawned program, which thus inherits the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  // Stays -1 if the program cannot be started, and is -1 too when a signal ends it, so neither
  // passes for an expected 0 or 2.
  int code = -1;
  std::string out, err;
};

// A file that cannot be opened reads as empty text.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `binary` with `args` in a scratch folder of its own, standard input closed.
Outcome run(const std::string& binary, const std::vector<std::string>& args) {
  // Must live until both output files have been read, as its destructor removes them.
  const test_support::ScratchDir scratch(test_support::ScratchDir::Aside, "updater-tools");
  const fs::path& dir = scratch.path();
  const std::string out = (dir / "out").string(), err = (dir / "err").string();
  std::vector<std::string> all{binary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, which must therefore be complete first: adding
  // one later could move them.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reads end at once, so a program that waits for input cannot stall the test.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Files rather than pipes: the program cannot block on a full pipe while the test waits for it
  // to end before reading.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Takes effect in the child after the three opens and before the program is loaded, so a
  // relative `binary` would be looked up from the scratch folder.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  Outcome r;
  pid_t pid = -1;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

struct Program {
  const char* name;
  const char* binary;
};

constexpr Program kPrograms[] = {
    {"updater", UPDATER_BINARY},
    {"updater-image", UPDATER_IMAGE_TOOL},
    {"updater-rehearse", UPDATER_REHEARSE},
};

TEST(ProgramConventions, EachPrintsItsNameAndVersion) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const Outcome r = run(p.binary, {"--version"});
    EXPECT_EQ(r.code, 0);
    // The whole output is compared, so an added line or a lacking newline fails.
    EXPECT_EQ(r.out, std::string(p.name) + " " + UPDATER_VERSION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(ProgramConventions, UsageErrorsAreOneLineThatNamesTheProgram) {
  // A scenario that plays, so that only the options are wrong.
  const std::string kScenario = std::string(UPDATER_EXAMPLES_DIR) + "/standard-update.json";
  // `name` is the prefix expected in the message, `binary` the path that is run.
  struct Case {
    const char* name;
    const char* binary;
    std::vector<std::string> args;
  } cases[] = {
      {"updater", UPDATER_BINARY, {"--frobnicate"}},
      {"updater", UPDATER_BINARY, {"not-here.bin"}},
      {"updater-image", UPDATER_IMAGE_TOOL, {"--frobnicate"}},
      {"updater-image", UPDATER_IMAGE_TOOL, {}},
      {"updater-image", UPDATER_IMAGE_TOOL, {"info"}},
      {"updater-image", UPDATER_IMAGE_TOOL, {"frobnicate"}},
      {"updater-image", UPDATER_IMAGE_TOOL, {"--version", "info", "x"}},
      {"updater-rehearse", UPDATER_REHEARSE, {"--frobnicate"}},
      {"updater-rehearse", UPDATER_REHEARSE, {}},
      {"updater-rehearse", UPDATER_REHEARSE, {"a.json", "b.json"}},
      {"updater-rehearse", UPDATER_REHEARSE, {"--version=1"}},
      // An option that only means something with another is refused without it, not left unused.
      {"updater-rehearse", UPDATER_REHEARSE, {"--display", ":0", kScenario}},
      {"updater-rehearse", UPDATER_REHEARSE, {"--terminal", "shown.txt", kScenario}},
      {"updater-rehearse", UPDATER_REHEARSE, {"--no-claim", kScenario}},
      {"updater-rehearse", UPDATER_REHEARSE, {"--allow-synthetic", kScenario}},
      {"updater-rehearse", UPDATER_REHEARSE, {"--sg-drive-control", "rig", kScenario}},
  };
  for (const Case& c : cases) {
    // Brackets keep the arguments apart in a failure message: updater-rehearse [a.json] [b.json].
    std::string shown = c.name;
    for (const std::string& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    const Outcome r = run(c.binary, c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match only at the start, where it gives 0; "updater:
    // " does not match text that begins "updater-image: ".
    EXPECT_EQ(r.err.rfind(std::string(c.name) + ": ", 0), 0u) << r.err;
    // Counts newlines, so a message without its final newline gives 0 and fails, as does one with
    // a second line break.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
