// The updater binary in a terminal, as a user reaches it over SSH: a pseudo-terminal is its
// controlling terminal, the test types at its prompts. Its pauses and timers run a thousand times
// faster (UPDATER_TEXT_SPEED), so the 13-second closing period takes 13 ms.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/app_text/terminal_session.h"
#include "updater/display_check.h"
#include "record/record_file.h"
#include "tests/support/program_fixture.h"

namespace startup_test {
namespace {

using TerminalRun = terminal_test::TerminalSession;
using terminal_test::slurp;

class UpdaterText : public terminal_test::TerminalTest {};

TEST_F(UpdaterText, TheStandardUpdateDrivenByKeystrokesInBothLanguages) {
  struct Language {
    const char* name;
    std::vector<std::string> args;
    const char* lang;
    std::vector<std::string> keys;  // one per prompt: terms, notice, main (pick, Update), transfer, result
    const char* shownOnResult;
  };
  const Language languages[] = {
      {"English, --text", {"--text", "--emulate"}, "C", {"a\r", "n\r", "1\r", "u\r", "p\r", "q\r"},
       "The firmware has been updated."},
      {"Japanese, no display named", {"--emulate"}, "ja_JP.UTF-8", {"\r", "n\r", "1\r", "u\r", "p\r", "\r"},
       "アップデートが完了しました。"},
  };
  for (const Language& l : languages) {
    SCOPED_TRACE(l.name);
    TerminalRun run(l.args, env(l.lang));
    ASSERT_TRUE(run.started());
    for (std::size_t i = 0; i < l.keys.size(); ++i) {
      ASSERT_TRUE(run.prompt(i + 1)) << "prompt " << i + 1 << ":\n" << run.shown();
      run.type(l.keys[i]);
    }
    EXPECT_EQ(run.wait(), 0) << run.shown();
    const std::string shown = run.shown();
    EXPECT_NE(shown.find(l.shownOnResult), std::string::npos) << shown;
    EXPECT_NE(shown.find("  Ver.1.00-->Ver.2.KQ  \n"), std::string::npos);
    // From a terminal too the download asks the session to stay up (the desktop's inhibitor).
    EXPECT_NE(shown.find("cannot keep the machine up during the download (no system bus)"), std::string::npos)
        << shown;
    Transcript t(slurp("t.jsonl"));
    EXPECT_EQ(t.screensOpened(), (std::vector<std::string>{"terms", "notice", "main", "transfer", "result"}));
    std::size_t pages = 0;
    for (const Json& c : t.events("cdb"))
      if (c["cdb"].get<std::string>().rfind("F0", 0) == 0) ++pages;
    EXPECT_EQ(pages, 64u);
    const Json* result = t.lastOpen("result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ((*result)["controls"]["1006"], "  Ver.1.00-->Ver.2.KQ  ") << "updated and verified";
    EXPECT_EQ(t.lines().back()["ev"], "exit");
    EXPECT_EQ(t.lines().back()["code"], 0);
    // The terminal is as it was: lines edited and echoed by the terminal again.
    EXPECT_TRUE(run.modes().c_lflag & ICANON);
    EXPECT_TRUE(run.modes().c_lflag & ECHO);
  }
}

TEST_F(UpdaterText, CtrlCAtAPromptIsTheCancelOfThatScreen) {
  TerminalRun run({"--text", "--emulate"}, env("C"));
  ASSERT_TRUE(run.prompt(1));
  run.type("\x03");  // the terminal turns it into SIGINT for the program
  EXPECT_EQ(run.wait(), 3) << "ended by the user before any update\n" << run.shown();
  Transcript t(slurp("t.jsonl"));
  EXPECT_EQ(t.screensOpened(), std::vector<std::string>{"terms"});
  ASSERT_EQ(t.events("screen").size(), 2u);
  EXPECT_EQ(t.events("screen")[1]["result"], 2) << "the terms screen refused";
  EXPECT_NE(run.shown().find("> Ctrl+C\n"), std::string::npos);
}

TEST_F(UpdaterText, ASignalThatEndsTheProgramLeavesTheTerminalAsItWas) {
  TerminalRun run({"--text", "--emulate"}, env("C"));
  ASSERT_TRUE(run.prompt(1));
  EXPECT_FALSE(run.modes().c_lflag & ICANON) << "the program reads the keys one by one";
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), -SIGTERM);
  EXPECT_TRUE(run.modes().c_lflag & ICANON);
  EXPECT_TRUE(run.modes().c_lflag & ECHO);
}

TEST_F(UpdaterText, ASecondStartInATerminalEndsAtOnce) {
  TerminalRun first({"--text", "--emulate"}, env("C", "first.jsonl"));
  ASSERT_TRUE(first.prompt(1));
  // The process the user looks for (pgrep -x, killall) goes by the updater's name, whichever of its
  // programs runs it.
  EXPECT_EQ(slurp("/proc/" + std::to_string(first.pid()) + "/comm"), "updater\n");
  TerminalRun second({"--text", "--emulate"}, env("C", "second.jsonl"));
  EXPECT_EQ(second.wait(), 1);
  Transcript t(slurp("second.jsonl"));
  ASSERT_EQ(t.lines().size(), 1u);
  EXPECT_EQ(t.lines()[0]["ev"], "exit");
  // No screen: one line saying who holds the lock, where (standard error is this terminal too).
  const std::string said = second.shown();
  EXPECT_EQ(said.rfind("updater: the updater already runs (pid ", 0), 0u) << said;
  EXPECT_NE(said.find(" on /dev/pts/"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(UpdaterText, WithoutATerminalTheStartEndsWithOneLine) {
  for (const char* flag : {"--text", ""}) {
    SCOPED_TRACE(flag);
    // Standard input and output are files, and no display is named.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=" + runtime_.string() +
                          " " UPDATER_BINARY " " + flag + " --emulate < /dev/null > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(slurp("err.txt"), std::string(*flag ? updater::kNoTerminalLine : updater::kNoDisplayLine) + "\n");
    EXPECT_EQ(slurp("out.txt"), "");
  }
}

TEST_F(UpdaterText, TheRehearsalRunnerPlaysThroughTheTerminalAndKeepsWhatItShowed) {
  const std::string scenario = std::string(UPDATER_EXAMPLES_DIR) + "/standard-update.json";
  const std::string command =
      UPDATER_REHEARSE " --text --terminal shown.txt " + scenario + " > text.jsonl 2> err.txt";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0) << slurp("err.txt");
  Transcript t(slurp("text.jsonl"));
  ASSERT_FALSE(t.lines().empty());
  EXPECT_EQ(t.lines().back()["ev"], "exit");
  EXPECT_NE(slurp("shown.txt").find("[q] Quit (Enter)"), std::string::npos);
  // The terminal's record goes with --text only, and --text not with the windows.
  for (const char* wrong : {" --terminal shown.txt ", " --text --qt "}) {
    const std::string bad = std::string(UPDATER_REHEARSE) + wrong + scenario + " > /dev/null 2> err.txt";
    EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 2) << wrong;
  }
}

// The update record of real runs, in the test's own state folder.
class UpdaterRecord : public UpdaterText {
 protected:
  // The standard update's keys up to Proceed: terms, notice, the drive, Update, Proceed.
  static constexpr const char* kToProceed[] = {"a\r", "n\r", "1\r", "u\r", "p\r"};
  fs::path folder() const { return dir_.path() / "state" / "updater"; }
  std::vector<record::Json> entries() const {
    std::vector<std::string> lines;
    std::string why;
    EXPECT_TRUE(record::RecordFile(folder()).load(lines, why)) << why;
    return record::RecordFile::entries(lines);
  }
  // What `updater --history` prints of the record.
  std::string historyTable() const {
    const std::string command = "XDG_STATE_HOME='" + (dir_.path() / "state").string() + "' " UPDATER_BINARY
                                " --history > history.txt";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return slurp("history.txt");
  }
  // In real time: the pauses of the download then last long enough to be caught in.
  std::vector<std::string> realTime(const std::string& transcript) const {
    std::vector<std::string> changes = env("C", transcript);
    for (std::string& c : changes)
      if (c.rfind("UPDATER_TEXT_SPEED=", 0) == 0) c = "UPDATER_TEXT_SPEED=1";
    return changes;
  }
  // Goes to Proceed; false with what the terminal showed when a prompt did not come.
  static ::testing::AssertionResult proceed(TerminalRun& run) {
    for (std::size_t i = 0; i < std::size(kToProceed); ++i) {
      if (!run.prompt(i + 1)) return ::testing::AssertionFailure() << "prompt " << i + 1 << ":\n" << run.shown();
      run.type(kToProceed[i]);
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(UpdaterRecord, AnUpdateKilledMidDownloadIsToldOnceAtTheNextStart) {
  {
    TerminalRun run({"--text", "--emulate"}, realTime("killed.jsonl"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(proceed(run));
    ASSERT_TRUE(run.until([] { return slurp("killed.jsonl").find("\"cdb\":\"F0 00") != std::string::npos; }))
        << run.shown();
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait(), -SIGKILL);
  }
  std::vector<record::Json> entries = this->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["download"], "begun");
  EXPECT_FALSE(entries[0].contains("end"));
  // The trace holds the run up to the download; nothing of the download reached the disk.
  const std::string trace = slurp(folder() / entries[0]["trace"].get<std::string>());
  EXPECT_NE(trace.find("\"screen\":\"transfer\""), std::string::npos) << trace;
  EXPECT_EQ(trace.find("\"cdb\":\"F0 00"), std::string::npos);

  const char* told = "The last firmware update did not finish.";
  {
    TerminalRun next({"--text", "--emulate"}, env("C", "next.jsonl"));
    std::size_t n = 0;
    for (const char* keys : {"a\r", "n\r", "\r", "c\r"}) {  // terms, notice, the message, the list
      ASSERT_TRUE(next.prompt(++n)) << next.shown();
      next.type(keys);
    }
    EXPECT_EQ(next.wait(), 3) << "ended by the user\n" << next.shown();
    const std::string shown = next.shown();
    EXPECT_NE(shown.find(told), std::string::npos) << shown;
    EXPECT_NE(shown.find("updater: the update of KOLVAR KV930, SCSI Port0 ID2 (emulated) begun "),
              std::string::npos)
        << shown;
  }
  entries = this->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["end"], "interrupted");
  EXPECT_EQ(entries[0]["seen"], true);
  {
    TerminalRun third({"--text", "--emulate"}, env("C", "third.jsonl"));
    std::size_t n = 0;
    for (const char* keys : {"a\r", "n\r", "c\r"}) {
      ASSERT_TRUE(third.prompt(++n)) << third.shown();
      third.type(keys);
    }
    EXPECT_EQ(third.wait(), 3) << "ended by the user\n" << third.shown();
    EXPECT_EQ(third.shown().find(told), std::string::npos) << "told once";
  }
}

// A signal held through the download: SIGTERM ends the run once the drive is safe, and the record says
// so; Ctrl+C on the terminal is the next screen's Escape, so the run goes on to its verification and
// its result screen, which the Ctrl+C closes, and the record ends as the update did, not with the signal.
TEST_F(UpdaterRecord, ASignalHeldDuringTheDownloadIsTheRunsEndingOnlyWhereItEndsTheRun) {
  struct Case {
    const char* signal;
    const char* end;
    const char* history;  // the --history table's ending
    const char* verified;  // "" when none was read
  };
  const Case cases[] = {
      {"SIGTERM", "signal", "SIGTERM", ""},
      {"SIGINT", "finished", "finished", "2KQ9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    std::filesystem::remove_all(folder());
    std::ofstream(dir_ / "held.json") << R"({"drives":[{"faults":[{"command":"page_write","occurrence":16,"signal":")"
                                      << c.signal << R"("}]}]})";
    TerminalRun run({"--text", "--emulate=" + (dir_ / "held.json").string()}, env("C"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(proceed(run));
    run.wait();
    const std::vector<record::Json> entries = this->entries();
    ASSERT_EQ(entries.size(), 1u);
    const record::Json& e = entries[0];
    EXPECT_EQ(e["end"], std::string(c.end)) << e.dump();
    EXPECT_EQ(e.value("signal", ""), std::string(c.end) == "signal" ? c.signal : "") << e.dump();
    EXPECT_EQ(e.value("verified", ""), c.verified) << e.dump();
    EXPECT_EQ(e["download"], "ended") << "held until the drive was safe";
    EXPECT_EQ(e["status"], 0);
    ASSERT_EQ(e["attempts"].size(), 1u);
    EXPECT_EQ(e["attempts"][0]["outcome"], "complete");
    const std::string trace = slurp(folder() / e["trace"].get<std::string>());
    EXPECT_NE(trace.find("\"cdb\":\"1E 00 00 00 00 00\""), std::string::npos) << "the whole download in the trace";
    const std::string history = historyTable();
    EXPECT_NE(history.find(c.history), std::string::npos) << history;
  }
}

}  // namespace
}  // namespace startup_test
