// The updater on a terminal that misbehaves as real ones do, and what it tells a script: a terminal
// that stops taking output in the middle of a download, test-only variables on a start against real
// drives, the exit status of each way a run ends. Pauses and timers run a thousand times faster on
// the emulated bus (UPDATER_TEXT_SPEED).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/app_text/terminal_session.h"
#include "tests/support/program_fixture.h"

namespace startup_test {
namespace {

using terminal_test::slurp;
using terminal_test::TerminalSession;

std::size_t pagesSent(const Transcript& t) {
  std::size_t pages = 0;
  for (const Json& c : t.events("cdb"))
    if (c["cdb"].get<std::string>().rfind("F0", 0) == 0) ++pages;
  return pages;
}

// The progress bar as drawn last before the result screen's heading.
std::string lastBar(const std::string& shown) {
  const std::size_t heading = shown.rfind("\n----\n");
  const std::size_t end = shown.rfind('%', heading);
  const std::size_t start = shown.rfind('[', end);
  if (heading == std::string::npos || end == std::string::npos || start == std::string::npos) return {};
  return shown.substr(start, end + 1 - start);
}

class TerminalSafety : public terminal_test::TerminalTest {
 protected:
  // In English, with `more` besides.
  std::vector<std::string> env(std::vector<std::string> more = {}) const {
    std::vector<std::string> e = TerminalTest::env("C");
    // A variable given again takes the place of the default.
    for (const std::string& m : more) {
      const std::string key = m.substr(0, m.find('=') + 1);
      std::erase_if(e, [&](const std::string& d) { return d.rfind(key, 0) == 0; });
      e.push_back(m);
    }
    return e;
  }
  // A scenario file for --emulate=FILE with these drives.
  std::string scenario(const std::string& name, const std::string& drives) const {
    const std::string path = (dir_.path() / name).string();
    std::ofstream(path) << R"({"drives": )" << drives << "}\n";
    return path;
  }
};

TEST_F(TerminalSafety, ATerminalThatStopsTakingOutputHoldsUpNoPageAndGetsTheNewestStateWhenItTakesAgain) {
  const std::vector<std::string> keys = {"a\r", "n\r", "1\r", "u\r", "p\r", "q\r"};
  std::string reference;  // the bar as a terminal that keeps reading shows it last
  {
    TerminalSession run({"--text", "--emulate"}, env());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_TRUE(run.prompt(i + 1)) << run.shown();
      run.type(keys[i]);
    }
    ASSERT_EQ(run.wait(), 0) << run.shown();
    reference = lastBar(run.shown());
    ASSERT_FALSE(reference.empty()) << run.shown();
  }
  TerminalSession run({"--text", "--emulate"}, env());
  ASSERT_TRUE(run.started());
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(run.prompt(i + 1)) << run.shown();
    run.type(keys[i]);
  }
  ASSERT_TRUE(run.prompt(5)) << run.shown();  // the transfer screen asks to proceed
  // The terminal takes nothing more from here: the echo, the whole download and the result screen
  // must do without it.
  run.stall();
  run.type("p\r");
  const bool resultOpened = TerminalSession::withoutReading(
      [] { return slurp("t.jsonl").find(R"("screen":"result","action":"open")") != std::string::npos; });
  ASSERT_TRUE(resultOpened) << "the download waited for the terminal";
  EXPECT_EQ(pagesSent(Transcript(slurp("t.jsonl"))), 64u);

  // Taking output again, the terminal gets the bar in its newest state, then the result screen.
  const std::size_t before = run.shownSize();
  ASSERT_TRUE(run.waitFor("[q] Quit", before)) << run.shown().substr(before);
  const std::string after = run.shown().substr(before);
  EXPECT_EQ(lastBar(after), reference) << after;
  EXPECT_NE(after.find("The firmware has been updated."), std::string::npos) << after;
  run.type("q\r");
  EXPECT_EQ(run.wait(), 0) << run.shown().substr(before);
}

TEST_F(TerminalSafety, TestOnlyVariablesCountOnTheEmulatedBusOnly) {
  // Real drives (the SCSI generic driver, which this machine may lack: the start then stops at its
  // message box). Ending at the first screen would be taken, so the box waits for its answer.
  TerminalSession run({"--text"}, env({"UPDATER_EXIT_ON_FIRST_SCREEN=1"}));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.prompt(1)) << run.shown();
  const std::string line =
      "updater: ignored on real drives, for tests on the emulated bus (--emulate) only: UPDATER_TEXT_SPEED, "
      "UPDATER_EXIT_ON_FIRST_SCREEN\n";
  EXPECT_NE(run.shown().find(line), std::string::npos) << run.shown();
  const std::size_t said = run.shown().find(line);
  EXPECT_EQ(run.shown().find(line, said + 1), std::string::npos) << "once";
  run.type("\x04");  // the first screen's close box, or the box's dismissal
  EXPECT_NE(run.wait(), -1000) << run.shown();
}

TEST_F(TerminalSafety, ExitOnFirstScreenEndsATerminalRunOnTheEmulatedBus) {
  TerminalSession run({"--text", "--emulate"}, env({"UPDATER_EXIT_ON_FIRST_SCREEN=1"}));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.wait(), 0) << run.shown();
  EXPECT_NE(run.shown().find("=== Updater ==="), std::string::npos) << "the terms screen showed";
  Transcript t(slurp("t.jsonl"));
  EXPECT_EQ(t.screensOpened(), std::vector<std::string>{"terms"});
}

TEST_F(TerminalSafety, EachWayARunEndsHasItsOwnExitStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> keys;  // one per prompt
    int status;
  };
  const std::string none = scenario("none.json", "[]");
  const std::string current = scenario("current.json", R"([{"revision": "9999", "kind": "256K"}])");
  const std::string mismatch =
      scenario("mismatch.json", R"([{"revision": "1000", "kind": "256K", "after_update": {"revision": "0000"}}])");
  const std::string currentThenOlder =
      scenario("two.json", R"([{"target": 2, "revision": "9999"}, {"target": 3, "revision": "1000"}])");
  const Case cases[] = {
      {"refused terms", {"--text", "--emulate"}, {"c\r"}, 3},
      {"cancelled on the main screen", {"--text", "--emulate"}, {"a\r", "n\r", "c\r"}, 3},
      {"no drive found", {"--text", "--emulate=" + none}, {"a\r", "n\r", "\r"}, 4},
      {"the drive already current", {"--text", "--emulate=" + current}, {"a\r", "n\r", "1\r", "u\r", "\r", "c\r"}, 4},
      {"the update not verified", {"--text", "--emulate=" + mismatch}, {"a\r", "n\r", "1\r", "u\r", "p\r", "q\r"}, 5},
      // What the last Update came to counts: a current drive first, then the other's confirmation cancelled.
      {"the current drive, then the other's update cancelled",
       {"--text", "--emulate=" + currentThenOlder},
       {"a\r", "n\r", "1\r", "u\r", "\r", "2\r", "u\r", "c\r", "c\r"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession run(c.args, env());
    ASSERT_TRUE(run.started());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      ASSERT_TRUE(run.prompt(i + 1)) << run.shown();
      run.type(c.keys[i]);
    }
    EXPECT_EQ(run.wait(), c.status) << run.shown();
    // The transcript's own end code stays what it was.
    Transcript t(slurp("t.jsonl"));
    ASSERT_FALSE(t.lines().empty());
    EXPECT_EQ(t.lines().back()["ev"], "exit");
    EXPECT_EQ(t.lines().back()["code"], 0);
  }
  // A start-up check: the image is missing.
  fs::remove("CDRFIRM.BIN");
  TerminalSession run({"--text", "--emulate"}, env());
  ASSERT_TRUE(run.prompt(1)) << run.shown();
  run.type("\r");
  EXPECT_EQ(run.wait(), 1) << run.shown();
}

// The rows a terminal `columns` wide takes for `text` (its lines as they were written).
std::size_t rowsOf(const std::string& text, std::size_t columns) {
  std::size_t rows = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) rows += std::max<std::size_t>(1, (line.size() + columns - 1) / columns);
  return rows;
}

TEST_F(TerminalSafety, NarrowTerminalsKeepTheProgressOnOneLineAndTheTermsOnOneScreen) {
  for (int columns : {20, 40, 80}) {
    SCOPED_TRACE(columns);
    TerminalSession run({"--text", "--emulate"}, env(), columns, 24);
    ASSERT_TRUE(run.prompt(1)) << run.shown();
    // The terms screen and its prompt fit the terminal's rows, heading and all, wherever the rest
    // of the screen leaves room for a page of the text.
    const std::string terms = run.shown().substr(run.shown().rfind("=== Updater ==="));
    if (columns >= 40) {
      EXPECT_LE(rowsOf(terms, columns), 24u) << terms;
    }
    const std::vector<std::string> keys = {"a\r", "n\r", "1\r", "u\r", "p\r", "q\r"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_TRUE(run.prompt(i + 1)) << run.shown();
      run.type(keys[i]);
    }
    EXPECT_EQ(run.wait(), 0);
    // Every drawing of the bar, spinner and all, stays short of the last column: it never wraps.
    const std::string shown = run.shown();
    const std::size_t from = shown.find("> p\n");
    const std::size_t to = shown.find("\n----\n", from);
    ASSERT_LT(from, to);
    std::size_t bars = 0;
    std::string drawing;
    for (char c : shown.substr(from, to - from)) {
      if (c == '\r' || c == '\n') {
        if (drawing.find('%') != std::string::npos) {
          ++bars;
          EXPECT_LT(drawing.size(), static_cast<std::size_t>(columns)) << drawing;
        }
        drawing.clear();
      } else {
        drawing += c;
      }
    }
    EXPECT_GT(bars, 10u);
  }
}

TEST_F(TerminalSafety, ATerminalMadeNarrowerShowsTheScreenAgainAtItsNewWidth) {
  TerminalSession run({"--text", "--emulate"}, env(), 80, 24);
  ASSERT_TRUE(run.prompt(1)) << run.shown();
  const std::size_t before = run.shownSize();
  run.resize(40, 24);
  ASSERT_TRUE(run.waitFor("=== Updater ===", before)) << run.shown();
  ASSERT_TRUE(run.prompt(2)) << run.shown();
  const std::string again = run.shown().substr(run.shown().rfind("=== Updater ==="));
  std::istringstream lines(again);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 40u) << line;
  EXPECT_LE(rowsOf(again, 40), 24u) << again;
  run.type("c\r");
  EXPECT_EQ(run.wait(), 3);
}

// A signal or a hang-up in the middle of a download: held until the drive is safe, acknowledged at
// once, and the end says what became of the drive. Slower time (a tenth) and a slow last page keep
// the download going for seconds, long enough for the test to act in its middle.
class HeldThroughTheDownload : public TerminalSafety {
 protected:
  // Types its way to the transfer and proceeds; true once the first page has gone to the drive.
  bool downloading(TerminalSession& run) {
    const std::vector<std::string> keys = {"a\r", "n\r", "1\r", "u\r", "p\r"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!run.prompt(i + 1)) return false;
      run.type(keys[i]);
    }
    return run.until([] { return slurp("t.jsonl").find(R"("cdb":"F0)") != std::string::npos; });
  }
  std::vector<std::string> slowEnv() const {
    return env({"UPDATER_TEXT_SPEED=10"});
  }
  std::string slowScenario() const {
    return scenario("slow.json", R"([{"revision": "1000", "kind": "256K",
        "faults": [{"command": "page_write", "occurrence": 64, "delay_ms": 20000}]}])");
  }
  // The drive's commands from the first page on: every page, then PREVENT ALLOW last of all.
  static void expectWrittenAndReleasedOnly(const Transcript& t) {
    std::vector<std::string> opcodes;
    bool started = false;
    for (const Json& c : t.events("cdb")) {
      const std::string op = c["cdb"].get<std::string>().substr(0, 2);
      started = started || op == "F0";
      if (started) opcodes.push_back(op);
    }
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), "F0"), 64);
    ASSERT_FALSE(opcodes.empty());
    EXPECT_EQ(opcodes.back(), "1E") << "nothing after PREVENT ALLOW: no verification";
  }
};

TEST_F(HeldThroughTheDownload, ASignalIsAcknowledgedAtOnceAndTheEndSaysWhatBecameOfTheDrive) {
  // The signal comes as the drive takes its sixteenth page.
  const std::string signalled = scenario("term.json", R"([{"revision": "1000", "kind": "256K",
      "faults": [{"command": "page_write", "occurrence": 16, "signal": "SIGTERM"}]}])");
  TerminalSession run({"--text", "--emulate=" + signalled}, env());
  ASSERT_TRUE(downloading(run)) << run.shown();
  EXPECT_EQ(run.wait(), -SIGTERM) << run.shown();
  const std::string shown = run.shown();
  const std::size_t said = shown.find("\nupdater: SIGTERM: stopping once the drive is safe\n");
  ASSERT_NE(said, std::string::npos) << shown;
  EXPECT_NE(shown.find("]  50%", said), std::string::npos) << "said while the download still ran\n" << shown;
  const std::string end =
      "updater: ended by SIGTERM: the firmware was written and the drive released, not verified; start the "
      "updater again to see its revision\n";
  EXPECT_NE(shown.find(end), std::string::npos) << shown;
  EXPECT_LT(shown.find("stopping once the drive is safe"), shown.find(end));
  expectWrittenAndReleasedOnly(Transcript(slurp("t.jsonl")));
}

TEST_F(HeldThroughTheDownload, AClosedTerminalLetsTheDownloadEndAndTheDriveGoBeforeTheProgramEnds) {
  TerminalSession run({"--text", "--emulate=" + slowScenario()}, slowEnv());
  ASSERT_TRUE(downloading(run)) << run.shown();
  run.hangUp();  // the session's terminal goes: SIGHUP, and every write fails from now on
  EXPECT_EQ(run.wait(), -SIGHUP);
  expectWrittenAndReleasedOnly(Transcript(slurp("t.jsonl")));
}

}  // namespace
}  // namespace startup_test
