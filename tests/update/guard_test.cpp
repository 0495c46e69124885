// The guarded download: a signal that would end the program while the drive is written waits until
// the drive is safe; a drive another holder has is left alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/held_signals.h"
#include "tests/support/update_rig.h"

namespace {

using image::ImageClass;
using rig::Rig;

volatile std::sig_atomic_t handled = 0;
extern "C" void countSignal(int) { handled = handled + 1; }

// While it lives, `number` only counts in `handled`, so that a signal acted on leaves the test running.
class CountedSignal {
 public:
  explicit CountedSignal(int number) : number_(number) {
    struct sigaction count {};
    count.sa_handler = countSignal;
    sigemptyset(&count.sa_mask);
    sigaction(number_, &count, &previous_);
    handled = 0;
  }
  ~CountedSignal() { sigaction(number_, &previous_, nullptr); }
  CountedSignal(const CountedSignal&) = delete;
  CountedSignal& operator=(const CountedSignal&) = delete;

 private:
  int number_;
  struct sigaction previous_ {};
};

// A transcript that notes, as each line is written, which line it is and what it holds, and raises
// SIGTERM once the 16th page write has gone out.
class WatchingBuffer : public std::streambuf {
 public:
  std::vector<std::string> lines;
  std::vector<int> handledAtLine;  // `handled` as each line was written
  int pages = 0;

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return c;
    if (c != '\n') {
      current_.push_back(static_cast<char>(c));
      return c;
    }
    lines.push_back(current_);
    handledAtLine.push_back(static_cast<int>(handled));
    if (current_.find("\"cdb\":\"F0 00") != std::string::npos && ++pages == 16) std::raise(SIGTERM);
    current_.clear();
    return c;
  }

 private:
  std::string current_;
};

std::size_t firstLineWith(const std::vector<std::string>& lines, const std::string& text) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return i;
  }
  return lines.size();
}

TEST(HeldSignals, ASignalWaitsForTheEndOfTheHoldAndThenActsAsBefore) {
  const CountedSignal counted(SIGHUP);
  {
    platform::HeldSignals held;
    held.hold();
    std::raise(SIGHUP);
    EXPECT_EQ(handled, 0) << "held";
    EXPECT_EQ(platform::HeldSignals::waiting(), SIGHUP);
    held.release();
    EXPECT_EQ(handled, 1) << "acted on once the hold ended, with the handling from before";
    std::raise(SIGHUP);
    EXPECT_EQ(handled, 2) << "no longer held";
  }
}

// Standard error, as written while it lives (the windows and the terminal both say it there).
class CapturedError {
 public:
  CapturedError() : saved_(::dup(2)), file_(std::tmpfile()) { ::dup2(::fileno(file_), 2); }
  ~CapturedError() {
    ::dup2(saved_, 2);
    ::close(saved_);
    std::fclose(file_);
  }
  std::string text() const {
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  int saved_;
  std::FILE* file_;
};

TEST(HeldSignals, ASignalIsAcknowledgedAtOnceAndItsEndSaysWhatBecameOfTheDrive) {
  const CountedSignal counted(SIGTERM);
  CapturedError err;
  platform::HeldSignals held;
  held.hold();
  std::raise(SIGTERM);
  std::raise(SIGTERM);  // said once
  EXPECT_EQ(err.text(), "updater: SIGTERM: stopping once the drive is safe\n");
  held.release("the drive was written");
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(err.text(),
            "updater: SIGTERM: stopping once the drive is safe\nupdater: ended by SIGTERM: the drive was written\n");
  // A hold that ends with nothing waiting says nothing.
  held.hold();
  held.release("unused");
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(err.text().find("unused"), std::string::npos);
}

// A signal the program was started with ignored (nohup's SIGHUP, a background job's SIGINT) ends
// nothing once the hold is over, so the hold neither says it will stop nor has it waiting.
TEST(HeldSignals, ASignalIgnoredBeforeTheHoldStaysIgnored) {
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGHUP, &ignore, &previous);
  {
    CapturedError err;
    platform::HeldSignals held;
    held.hold();
    std::raise(SIGHUP);
    EXPECT_EQ(platform::HeldSignals::waiting(), 0);
    EXPECT_EQ(platform::HeldSignals::ending(), 0);
    held.release();
    EXPECT_EQ(err.text(), "");
  }
  struct sigaction after {};
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  sigaction(SIGHUP, &previous, nullptr);
}

TEST(GuardedDownload, SigtermDuringThePagesIsActedOnOnlyAfterTheRemovalIsAllowed) {
  const CountedSignal counted(SIGTERM);
  Rig r;
  WatchingBuffer watched;
  std::ostream transcript(&watched);
  r.platform.setTranscript(platform::Transcript(transcript, r.platform.clock()));
  r.image(ImageClass::Image256K);
  r.bus.addDrive(emulator::DriveConfig{});
  r.pressUpdate();
  r.script.click("transfer", 1).click("result", 1);
  r.run(ImageClass::Image256K);

  EXPECT_EQ(handled, 1);
  EXPECT_EQ(watched.pages, 64) << "the download went on to its end";
  const std::size_t allow = firstLineWith(watched.lines, "\"cdb\":\"1E 00 00 00 00 00\"");
  ASSERT_LT(allow, watched.lines.size());
  EXPECT_EQ(watched.handledAtLine[allow], 0) << "still held when the removal was allowed";
  ASSERT_LT(allow + 1, watched.lines.size());
  EXPECT_EQ(watched.handledAtLine[allow + 1], 1) << "acted on right after it";
}

}  // namespace
