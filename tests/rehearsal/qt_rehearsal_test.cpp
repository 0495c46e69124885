// updater-rehearse --qt plays the same scenario through the real windows: the same drive commands and
// screens as the headless run, and a picture of every screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/rehearsal_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/transcript_lines.h"

namespace rehearsal {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Starts the built updater-rehearse program as a child process through a shell, with its output
// sent to files in a scratch folder, and judges the run by its wait status and the JSON lines it
// wrote. Two tests replay the same scenario in this process with playScenario and take that
// transcript as the expected one; the lock and SIGTERM tests check against fixed values instead.
// Each child must have ended before its transcript is read, which std::system ensures by waiting
// for it.
std::vector<json> readLines(const fs::path& file) { return test_support::readLinesFile(file); }

// Joins the command bytes with the line's time, so comparing two lists checks order and timing
// together: a cdb "1E 00 00 00 00 00" at t 2500 becomes "1E 00 00 00 00 00 @2500". Every line
// needs an "ev" key, because operator[] on a const json object must not be given an absent one.
std::vector<std::string> commandsOf(const std::vector<json>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l["ev"] == "cdb") out.push_back(l["cdb"].get<std::string>() + " @" + std::to_string(l["t"].get<long>()));
  }
  return out;
}

// Yields entries such as "terms open", without the time, so two runs agree here when the screens
// and their actions come in the same order.
std::vector<std::string> screensOf(const std::vector<json>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l["ev"] == "screen") out.push_back(l["screen"].get<std::string>() + " " + l["action"].get<std::string>());
  }
  return out;
}

TEST(QtRehearsal, PlaysTheExampleLikeTheHeadlessRunAndPicturesEveryScreen) {
  for (const char* name : {"standard-update.json", "update-512k-japanese.json"}) {
    const fs::path scenario = fs::path(UPDATER_EXAMPLES_DIR) / name;
    // A new folder for each scenario keeps the pictures of one run from counting for the next.
    const test_support::ScratchDir scratch(test_support::ScratchDir::Aside, "qt-rehearsal");
    const fs::path& dir = scratch.path();
    // Paths are quoted for the shell, and the two output streams go to separate files so that
    // diagnostics do not end up among the JSON lines.
    const std::string command = std::string("\"") + UPDATER_REHEARSE + "\" --qt --screenshots \"" +
                                (dir / "shots").string() + "\" \"" + scenario.string() + "\" > \"" +
                                (dir / "qt.jsonl").string() + "\" 2> \"" + (dir / "qt.err").string() + "\"";
    // std::system returns a wait status, not a plain exit code; 0 means that the child exited
    // normally with code 0.
    ASSERT_EQ(std::system(command.c_str()), 0) << name;

    auto loaded = loadScenario(scenario);
    ASSERT_TRUE(std::holds_alternative<Scenario>(loaded));
    const testing::Played headless = testing::playScenario(std::get<Scenario>(loaded));
    const auto qt = readLines(dir / "qt.jsonl");
    ASSERT_FALSE(qt.empty());
    EXPECT_EQ(qt.back()["ev"], "exit") << name;
    EXPECT_EQ(commandsOf(qt), commandsOf(headless.lines)) << name;
    EXPECT_EQ(screensOf(qt), screensOf(headless.lines)) << name;

    std::set<std::string> pictured;
    for (const auto& entry : fs::directory_iterator(dir / "shots")) {
      const std::string file = entry.path().filename().string();
      // The ending "-open.png" is 9 characters and a 5-character prefix is skipped, hence 14 in
      // all. With a prefix such as "0001-", the 19 characters of "0001-terms-open.png" leave
      // substr(5, 5), "terms". The set folds repeated openings of one screen into one entry.
      if (file.size() > 9 && file.substr(file.size() - 9) == "-open.png") pictured.insert(file.substr(5, file.size() - 14));
    }
    // Equality works both ways: a screen without a picture fails, and so does a picture of a
    // further screen.
    EXPECT_EQ(pictured, (std::set<std::string>{"terms", "notice", "main", "version", "transfer", "result"})) << name;
  }
}

TEST(QtRehearsal, TheRealWindowsMeetTheSameMachineAsTheHeadlessRun) {
  // Timed-wait events that cannot be had (the next ones, chosen ones) and another instance that runs
  // already: the transcript through the real windows is the headless one, line for line.
  for (const char* name : {"scenarios_update/scenarios/wait-event-unavailable.json",
                           "scenarios_update/scenarios/wait-events-second-to-fourth-fail.json",
                           "scenarios_start/scenarios/other-instance-running.json"}) {
    SCOPED_TRACE(name);
    const fs::path scenario = fs::path(UPDATER_TESTS_DIR) / name;
    const test_support::ScratchDir scratch(test_support::ScratchDir::Aside, "qt-rehearsal-machine");
    const fs::path& dir = scratch.path();
    const std::string command = std::string("\"") + UPDATER_REHEARSE + "\" --qt \"" + scenario.string() + "\" > \"" +
                                (dir / "qt.jsonl").string() + "\" 2> \"" + (dir / "qt.err").string() + "\"";
    // ASSERT returns from the whole test, so a failed run here also leaves the remaining scenarios
    // unplayed.
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto loaded = loadScenario(scenario);
    ASSERT_TRUE(std::holds_alternative<Scenario>(loaded));
    const testing::Played headless = testing::playScenario(std::get<Scenario>(loaded));
    // Whole JSON values are compared, not the command and screen extracts used above, so each
    // field of each line has to agree, times included.
    EXPECT_EQ(readLines(dir / "qt.jsonl"), headless.lines);
  }
}

TEST(QtRehearsal, LeavesNoLockBehindAndNeverMeetsTheUsersOwn) {
  // The user's runtime and temporary folders, as the rehearsal sees them; the user's updater runs.
  const test_support::ScratchDir scratch(test_support::ScratchDir::Aside, "qt-rehearsal-lock");
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "run");
  fs::create_directories(dir / "tmp");
  // The XDG specification asks for a runtime folder that its owner alone can access, mode 0700.
  fs::permissions(dir / "run", fs::perms::owner_all);
  const fs::path userLock = dir / "run" / "updater.lock";
  // A flock belongs to the open file description. Without O_CLOEXEC the child would inherit the
  // descriptor and share the lock this test is meant to hold against it.
  const int held = ::open(userLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  // LOCK_NB makes a lock that is already taken an immediate failure instead of a hang.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  const fs::path scenario = fs::path(UPDATER_EXAMPLES_DIR) / "standard-update.json";
  // Assignments in front of the command set the variables for the child and leave the environment
  // of the test process alone.
  const std::string command = "XDG_RUNTIME_DIR=\"" + (dir / "run").string() + "\" TMPDIR=\"" +
                              (dir / "tmp").string() + "\" \"" + UPDATER_REHEARSE + "\" --qt \"" +
                              scenario.string() + "\" > \"" + (dir / "qt.jsonl").string() + "\" 2> \"" +
                              (dir / "qt.err").string() + "\"";
  // EXPECT rather than ASSERT, so that a failed run still reaches the close below.
  EXPECT_EQ(std::system(command.c_str()), 0);
  ::close(held);
  const auto qt = readLines(dir / "qt.jsonl");
  ASSERT_FALSE(qt.empty());
  EXPECT_EQ(qt.back()["ev"], "exit");
  EXPECT_EQ(qt.back()["code"], 0) << "the user's running updater is not this rehearsal's business";

  // The recursive walk also finds empty folders left behind at any depth. The user's lock file
  // itself stays, since closing a descriptor releases the lock but does not delete the file.
  std::vector<std::string> left;
  for (const char* folder : {"run", "tmp"})
    for (const auto& entry : fs::recursive_directory_iterator(dir / folder)) left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{userLock.string()});
}

// A real process, headless and through the real windows: SIGTERM on page 16 of 64 waits until the
// drive is safe. The download runs to its end, PREVENT ALLOW MEDIUM REMOVAL goes out, and only then does
// the process end, by the signal, with no result screen.
TEST(GuardedDownloadProcess, SigtermDuringThePagesEndsTheProgramOnlyAfterTheRemovalIsAllowed) {
  const test_support::ScratchDir scratch(test_support::ScratchDir::Aside, "guarded-download");
  const fs::path& dir = scratch.path();
  const fs::path scenario = dir / "sigterm.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child opens it.
  std::ofstream(scenario) << R"({
    "files": {"CDRFIRM.BIN": {"image": {"class": "256K", "version": "2KQ9"}}},
    "drives": [{"revision": "1000", "kind": "256K",
                "faults": [{"command": "page_write", "occurrence": 16, "signal": "SIGTERM"}]}],
    "steps": [{"screen": "terms", "click": 1}, {"screen": "notice", "click": 1},
              {"screen": "main", "select": 0}, {"screen": "main", "click": 1},
              {"screen": "transfer", "click": 1}, {"screen": "result", "click": 1}]})";
  for (const char* backEnd : {"", "--qt"}) {
    SCOPED_TRACE(*backEnd ? backEnd : "headless");
    const fs::path out = dir / "out.jsonl";
    // With exec the program takes the shell's place, so its death by signal shows directly in the
    // status returned by std::system.
    const std::string command = std::string("exec \"") + UPDATER_REHEARSE + "\" " + backEnd + " \"" +
                                scenario.string() + "\" > \"" + out.string() + "\" 2> /dev/null";
    const int status = std::system(command.c_str());
    // Accepts both ways a death by SIGTERM can be reported: as the signal itself, or as a shell's
    // exit code, 128 + 15 = 143.
    const bool bySigterm = (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                           (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
    EXPECT_TRUE(bySigterm) << "status " << status;
    const std::vector<json> lines = readLines(out);
    int pages = 0;
    std::string lastCdb;
    bool result = false;
    for (const json& l : lines) {
      if (l["ev"] == "cdb") {
        lastCdb = l["cdb"].get<std::string>();
        // rfind with position 0 is a starts-with test, and its result adds 0 or 1. After the loop
        // lastCdb holds the final command of the run.
        pages += lastCdb.rfind("F0 00", 0) == 0;
      }
      result = result || (l["ev"] == "screen" && l["screen"] == "result");
    }
    // The signal comes at page write 16, so 48 more have to follow it to reach 64.
    EXPECT_EQ(pages, 64);
    // In this command byte 4 holds the prevent bits; zero there lets the medium be removed again.
    EXPECT_EQ(lastCdb, "1E 00 00 00 00 00");
    EXPECT_FALSE(result);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back()["ev"], "exit");
  }
}

}  // namespace
}  // namespace rehearsal
