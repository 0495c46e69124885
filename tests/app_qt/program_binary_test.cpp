// The updater binary as the user starts it: its arguments, and a second start while one runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/program_fixture.h"

// Starts the built updater as a child process and judges it only from outside: by its exit status,
// its redirected output and error files, and the transcript it writes line by line as JSON. Runs
// that end by themselves go through one helper that spawns, waits and reads the files back; tests
// that need a process kept alive hold the child object and poll its transcript until a screen has
// opened. File names are mostly relative, so each test makes its scratch folder before it starts a
// child.
extern char** environ;

namespace startup_test {
namespace {

// One child process of the test, ended by its own id if the test leaves it running. It has the
// test's environment with `changes`: "NAME=value" sets a variable, a bare "NAME" clears it.
class Child {
 public:
  Child(std::vector<std::string> args, const std::string& transcript, const std::string& out,
        const std::string& err, std::vector<std::string> changes = {}) {
    // Added before the inherited environment is filtered below, so a value the test process
    // already has for these names is dropped and not passed twice.
    changes.push_back("QT_QPA_PLATFORM=offscreen");
    changes.push_back("UPDATER_TRANSCRIPT=" + transcript);
    // A bare name has no '=', so find gives npos and substr keeps the whole entry: "DISPLAY=:99"
    // yields "DISPLAY" and "WAYLAND_DISPLAY" yields itself.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    // The update record in the test's own folder, never the user's.
    if (std::none_of(changes.begin(), changes.end(), [&](const std::string& c) { return nameOf(c) == "XDG_STATE_HOME"; }))
      changes.push_back("XDG_STATE_HOME=" + (std::filesystem::current_path() / "state").string());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string name = nameOf(*e);
      // Whatever `changes` names is left out here, whether it is to be set or cleared; the loop
      // after this puts back only the entries that carry a value.
      if (std::none_of(changes.begin(), changes.end(), [&](const std::string& c) { return nameOf(c) == name; }))
        env.emplace_back(*e);
    }
    for (const std::string& c : changes)
      if (c.find('=') != std::string::npos) env.push_back(c);
    std::vector<char*> argv, envp;
    // The program name goes in before any pointer is taken. From here on neither `args` nor `env`
    // may grow: argv and envp point into their strings, and a reallocation would leave them
    // dangling.
    args.insert(args.begin(), UPDATER_BINARY);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC lets successive runs share file names: a later run's text never follows an earlier
    // one's. The files are opened in the child before the program starts, so relative names mean
    // the test's folder.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns its error number and doesn't promise a usable id on failure, so the id
    // is put back to -1, which started() and the destructor take as no child.
    if (posix_spawn(&pid_, UPDATER_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    // The check matters beyond tidiness: kill with -1 would signal every process this user may
    // reach.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child, so no zombie stays behind and the process is gone before the test goes
      // on.
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // Valid only while the child hasn't been reaped; after a successful wait() it is -1.
  pid_t pid() const { return pid_; }
  // Waits for the end (a guard against a hang, not a measurement); the exit status or -1.
  int wait(std::chrono::seconds guard = std::chrono::seconds(60)) {
    auto until = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      // WNOHANG makes waitpid return 0 at once while the child still runs, which is what lets the
      // loop keep its time limit.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the id may be given to another process, so it is forgotten here and the
        // destructor has nothing to signal.
        pid_ = -1;
        // An end by signal gives -1, the same as running out of time; after a timeout the id is
        // kept, so the destructor still ends the child.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// A file that doesn't exist reads as an empty string, so a caller can poll for it before the child
// has created it.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads the whole file anew each time, so a line caught half written is simply found on a later
// pass.
bool waitForLine(const std::string& path, const std::string& needle) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (slurp(path).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct Outcome {
  int code;
  std::string out, err;
};

// Each call reuses the same three file names, so the files of one run must be looked at before the
// next; the returned Outcome holds its own copies of the two outputs.
Outcome runOnce(std::vector<std::string> args, std::vector<std::string> changes = {}) {
  Child child(std::move(args), "t.jsonl", "out.txt", "err.txt", std::move(changes));
  int code = child.wait();
  return {code, slurp("out.txt"), slurp("err.txt")};
}

TEST(ProgramBinary, ArgumentsHelpVersionAndUsageErrors) {
  ScratchDir dir;
  Outcome version = runOnce({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "updater 2.10\n");
  EXPECT_EQ(version.err, "");

  Outcome help = runOnce({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--emulate"), std::string::npos);

  // The file really exists, so its refusal as an argument can't come from its being absent.
  std::ofstream("other.bin").close();
  for (std::vector<std::string> bad : {std::vector<std::string>{"other.bin"},
                                       std::vector<std::string>{"--frobnicate"},
                                       std::vector<std::string>{"--version=3"},
                                       std::vector<std::string>{"--help=x"},
                                       std::vector<std::string>{"--emulate=missing.json"}}) {
    SCOPED_TRACE(bad[0]);
    Outcome o = runOnce(bad);
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    // The --version and --help runs above were given the same transcript name, so its absence
    // shows that they wrote none either.
    EXPECT_FALSE(std::filesystem::exists("t.jsonl")) << "no screen, no transcript";
  }
}

TEST(ProgramBinary, AnEmulatedScenarioIsNamedAsGivenAndItsFilesLeftOutAreSaid) {
  ScratchDir dir;
  Outcome missing = runOnce({"--emulate=missing.json"});
  EXPECT_EQ(missing.err, "updater: missing.json: cannot read: No such file or directory\n");

  writeImage({});
  std::ofstream("s.json") << R"({"files": {"CDRFIRM.BIN": {"image": {}}, "notes": {"empty": true}},
                                 "drives": [{"adapter": 0, "target": 2}]})";
  std::ofstream("bare.json") << R"({"drives": [{"adapter": 0, "target": 2}]})";
  // The variable ends the run at its first screen, so no user is needed and wait() gets a normal
  // exit status.
  Outcome withFiles = runOnce({"--emulate=s.json"}, {"UPDATER_EXIT_ON_FIRST_SCREEN=1"});
  EXPECT_EQ(withFiles.code, 0) << withFiles.err;
  EXPECT_EQ(withFiles.err,
            "updater: s.json: the scenario's files (CDRFIRM.BIN, notes) are left out; the program works with the "
            "folder's own\n");
  Outcome without = runOnce({"--emulate=bare.json"}, {"UPDATER_EXIT_ON_FIRST_SCREEN=1"});
  EXPECT_EQ(without.code, 0) << without.err;
  EXPECT_EQ(without.err, "");
}

TEST(ProgramBinary, StartedOnAFolderOrItsImageTheRunWorksInThatFolder) {
  ScratchDir dir;
  fs::create_directories("far away");
  writeImage({}, "far away/CDRFIRM.BIN");
  // Absolute, because the run works in another folder than the one it was started in, and a
  // relative name could then end up there.
  const std::string transcript = (dir.path() / "t.jsonl").string();
  // Three ways to name one place: the folder, the image in it, and the image by its absolute path.
  // The space in the folder's name has to survive each of them.
  for (const std::string& place : {std::string("far away"), std::string("far away/CDRFIRM.BIN"),
                                   (dir.path() / "far away" / "CDRFIRM.BIN").string()}) {
    SCOPED_TRACE(place);
    Child child({"--emulate", place}, transcript, "out.txt", "err.txt", {"UPDATER_EXIT_ON_FIRST_SCREEN=1"});
    EXPECT_EQ(child.wait(), 0) << slurp("err.txt");
    Transcript t(slurp(transcript));
    EXPECT_TRUE(t.events("msgbox").empty()) << "the image was found: " << slurp(transcript);
    // An ASSERT, since front() on an empty list on the next line would be undefined.
    ASSERT_FALSE(t.events("screen").empty()) << slurp(transcript);
    EXPECT_EQ(t.events("screen").front()["screen"], "terms");
  }
  // Without the argument the run stays where it was started, which holds no image.
  Child here({"--emulate"}, transcript, "out.txt", "err.txt", {"UPDATER_EXIT_ON_FIRST_SCREEN=1"});
  here.wait();
  Transcript t(slurp(transcript));
  ASSERT_FALSE(t.events("msgbox").empty()) << slurp(transcript);
  EXPECT_EQ(t.events("msgbox").front()["text"], "The firmware file was not found.");
}

TEST(ProgramBinary, ASecondStartWhileOneRunsEndsAtOnceWithoutAWindow) {
  ScratchDir dir;
  writeImage({});
  // The first waits on its terms screen for a user who never comes.
  Child first({"--emulate"}, "first.jsonl", "first.out", "first.err", {"DISPLAY=:99", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(first.started());
  // The second start has to come after this: only a first run that has reached its screen is known
  // to hold the lock, and starting both together would leave open which one wins.
  ASSERT_TRUE(waitForLine("first.jsonl", "\"screen\":\"terms\",\"action\":\"open\""))
      << slurp("first.err");

  // Files of its own, because both processes run at once and opening the first one's files would
  // truncate them.
  Child second({"--emulate"}, "second.jsonl", "second.out", "second.err");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(), 1) << "a start-up check stopped it";
  Transcript t(slurp("second.jsonl"));
  // The exit line alone means that neither a screen nor a message box was recorded.
  ASSERT_EQ(t.lines().size(), 1u) << slurp("second.jsonl");
  EXPECT_EQ(t.lines()[0]["ev"], "exit");
  EXPECT_EQ(t.lines()[0]["code"], 0) << "the transcript's code is the end request's";
  EXPECT_EQ(slurp("second.out"), "");
  // Who holds the lock, for a user who cannot see the first window come to the front.
  EXPECT_NE(slurp("second.err").find("updater: the updater already runs (pid " + std::to_string(first.pid()) +
                                     " on display :99)"),
            std::string::npos)
      << slurp("second.err");

  // The first still waits on its screen, untouched.
  Transcript firstSoFar(slurp("first.jsonl"));
  EXPECT_TRUE(firstSoFar.events("quit").empty());
}

TEST(ProgramBinary, WithoutASafeFolderForTheLockTheStartEndsWithOneLine) {
  ScratchDir dir;
  writeImage({});
  // No runtime folder, and the fallback folder is open to everyone: whoever may write there could
  // take the lock away or hold it for this user.
  const fs::path fallback = dir.path() / "tmp" / ("updater-" + std::to_string(::getuid()));
  fs::create_directories(fallback);
  // Set as a separate step because the umask cuts down the mode that create_directories gives.
  fs::permissions(fallback, fs::perms::all);
  // The bare name clears the runtime folder, and TMPDIR puts the fallback under the scratch
  // folder, so the real temporary folder plays no part.
  Outcome o = runOnce({"--emulate"}, {"XDG_RUNTIME_DIR", "TMPDIR=" + (dir.path() / "tmp").string(),
                                      "UPDATER_EXIT_ON_FIRST_SCREEN=1"});
  EXPECT_EQ(o.code, 1);
  // One line of its own (Qt may add its notice of the missing runtime folder).
  std::vector<std::string> own;
  std::istringstream lines(o.err);
  // rfind with position 0 tests for a prefix only, so lines without the program's own "updater: "
  // are passed over.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("updater: ", 0) == 0) own.push_back(line);
  ASSERT_EQ(own.size(), 1u) << o.err;
  EXPECT_NE(own[0].find(fallback.string()), std::string::npos) << o.err;
  Transcript t(slurp("t.jsonl"));
  EXPECT_TRUE(t.events("screen").empty()) << "no screen opens";
  ASSERT_FALSE(t.lines().empty());
  EXPECT_EQ(t.lines().back()["ev"], "exit");
  // Here the transcript's code agrees with the process status, unlike in the second start above,
  // where the transcript says 0 and the process ends with 1.
  EXPECT_EQ(t.lines().back()["code"], 1);
  EXPECT_TRUE(fs::is_empty(fallback)) << "nothing is made in it";
}

}  // namespace
}  // namespace startup_test
