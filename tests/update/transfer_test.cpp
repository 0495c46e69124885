// The download: each kind's whole command sequence, the bytes of every page write, the progress, and
// every way a download can end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/update_rig.h"
#include "update/download_guard.h"
#include "update/transfer_dlg.h"

namespace {

using emulator::DriveConfig;
using image::ImageClass;
using rig::Rig;
namespace cdb = rig::cdb;

// Runs whole firmware updates against an emulated drive and checks them through the rig's event
// log: commands, progress steps, pauses, timers, screens and message boxes. Most tests go through
// UpdateRun: a test builds a DriveConfig, stages its faults in it, and go() queues the user's
// input before it starts the run; status, counts and result line are read after that. The free
// helpers build expected commands or filter the log. The last two tests open the transfer screen
// directly, without the main one, to look at its texts and its cancelling.
std::string hex(std::uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

using rig::driveKindOf;

// Matches the drive's kind to the image class and leaves the other settings at their defaults. A
// test adds its faults to the returned copy before go() hands it to the bus.
DriveConfig driveFor(ImageClass c) {
  DriveConfig d;
  d.kind = driveKindOf(c);
  return d;
}

using rig::checkCondition;
using rig::fault;

// One whole update: pick the drive, press Update, Proceed, close the result screen.
struct UpdateRun {
  Rig r;
  // Filled through the pointer given to pressUpdate: the place in the log from which sent() reads,
  // so the commands of the start-up scan stay out of the expected sequences.
  std::size_t mark = 0;
  // Null until go() has run, so status() must not be called earlier. Being declared after the rig,
  // it is also destroyed before it.
  std::unique_ptr<rig::MainDialog> dlg;
  int language = res::kLanguageEnglish;

  // `whileClosing`: what the user does to the transfer screen after Proceed.
  void go(ImageClass c, const DriveConfig& d, std::function<void()> beforeProceed = {},
          const std::vector<platform::UserInput>& whileClosing = {}) {
    // The whole script is queued before the run starts, in the order in which the screens ask for
    // input. The click on the result screen is part of it, so go() suits updates that get as far
    // as that screen, failed ones included.
    r.image(c);
    r.bus.addDrive(d);
    r.pressUpdate(&mark);
    r.script.then("transfer", rig::command(1), std::move(beforeProceed));
    for (const platform::UserInput& input : whileClosing) r.script.then("transfer", input);
    r.script.click("result", 1);
    dlg = r.run(c, language);
  }
  std::vector<std::string> sent() const { return r.cdbs(mark); }
  std::uint8_t status() { return dlg->state().updateStatus.value(); }
  std::string resultLine() const { return r.opened("result")["controls"]["1006"]; }
  std::size_t count(const std::string& c) const {
    std::size_t n = 0;
    for (const std::string& s : sent()) n += s == c;
    return n;
  }
  // Page writes that reached the drive (a write without its completion signal is never sent).
  std::size_t pageWrites() const {
    // Looks through the whole log, not from mark on. With the completion signal failing after the
    // 10th write, the 11th is logged with signal false and left out, so the count is 10.
    std::size_t n = 0;
    for (const rig::Json& j : r.events("cdb"))
      n += j["cdb"].get<std::string>().rfind("F0", 0) == 0 && !(j.contains("signal") && j["signal"] == false);
    return n;
  }
};

// One undisturbed pass of the media check: no medium found, the tray closed, then no medium again.
// The tray query is a parameter because kind 254 uses another command for it.
std::vector<std::string> mediaLoop(const std::string& tray) {
  return {cdb::kTestUnitReady, cdb::kTestUnitReady, tray, cdb::kTestUnitReady, cdb::kTestUnitReady};
}

// Compares the full command list in order, so an extra, missing or swapped command fails. It comes
// to 83 commands for kind 240, 84 for 187 with its preparation, and 150 for 254.
TEST(Transfer, EachKindsWholeUpdate) {
  for (ImageClass c : {ImageClass::Image256K, ImageClass::Image256KPrep, ImageClass::Image512K}) {
    const bool k512 = c == ImageClass::Image512K;
    SCOPED_TRACE(k512 ? "254" : c == ImageClass::Image256KPrep ? "187" : "240");
    UpdateRun u;
    u.go(c, driveFor(c));

    const std::vector<std::uint8_t> img = rig::imageOf(c);
    const std::size_t range = k512 ? image::kSize512K : image::kSize256K;
    // The sum runs over the whole image range, not over a page, so the same two sum bytes stand in
    // every page write. Only the low 16 bits are sent; a wrap of the 32-bit sum would not change
    // them.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < range; ++i) sum += img[i];
    const int pages = k512 ? 128 : 64;

    const std::string tray = k512 ? cdb::kMechanismStatus : cdb::kStatusQuery;
    std::vector<std::string> expected = mediaLoop(tray);  // the Update command's
    for (const std::string& s : mediaLoop(tray)) expected.push_back(s);  // the transfer's
    if (c == ImageClass::Image256KPrep) expected.push_back(cdb::kPreparation);
    for (int p = 0; p < pages; ++p) {
      // The page number and the sum are the varying parts within one download, with the low byte
      // of the sum first. Page 10 with a sum of 0x0001A2B3 gives 0A for the page and B3 A2 for the
      // sum.
      expected.push_back("F0 00 A5 " + hex(k512 ? 'V' : 'A') + " " + hex(static_cast<std::uint8_t>(p)) +
                         " 5A " + hex(static_cast<std::uint8_t>(sum)) + " " +
                         hex(static_cast<std::uint8_t>(sum >> 8)) + " 32 4B 51 39");
    }
    for (const std::string& s : {cdb::kInquiry, cdb::kInquiry, cdb::kTestUnitReady, cdb::kTestUnitReady})
      expected.push_back(s);
    // Kind 254 needs the switch on before its read-back and off after it, and again around the
    // revision read below. The other kinds read without the switch and run the self-test after the
    // read-back.
    if (k512) {
      for (const std::string& s : {cdb::kSwitchOn, cdb::kStateRead90, cdb::kSwitchOff}) expected.push_back(s);
    } else {
      expected.push_back(cdb::kStateRead91);
      expected.push_back(cdb::kSelfTest);
    }
    // The removal is allowed before the verification, so the revision read and the last inquiry
    // come after it.
    expected.push_back(cdb::kAllowRemoval);
    if (k512) {
      for (const std::string& s : {cdb::kSwitchOn, cdb::kRevisionRead, cdb::kSwitchOff}) expected.push_back(s);
    } else {
      expected.push_back(cdb::kRevisionRead);
    }
    expected.push_back(cdb::kInquiry);
    EXPECT_EQ(u.sent(), expected);

    // Each page carries its own bytes.
    int p = 0;
    for (const rig::Json& j : u.r.events("cdb")) {
      if (j["cdb"].get<std::string>().rfind("F0", 0) != 0) continue;
      std::uint32_t pageSum = 0;
      // Page p must carry the image bytes from p * kPageSize up to the next page's start. p counts
      // page writes alone, which is why other commands are skipped before it is used.
      for (std::size_t i = 0; i < image::kPageSize; ++i) pageSum += img[p * image::kPageSize + i];
      EXPECT_EQ(j["out_sum"].get<std::uint32_t>(), pageSum) << "page " << p;
      ++p;
    }

    // Steps after each page: one per page (odd pages only with P2 = 'V'), 32 after the last.
    std::vector<int> stepsAfterPage;
    // Each page write opens a new counter and the progress events that follow add to it. The first
    // other command after the last page ends the count; otherwise the later steps of the bar would
    // be added to the last page.
    for (const rig::Json& j : u.r.lines()) {
      if (j["ev"] == "cdb") {
        if (j["cdb"].get<std::string>().rfind("F0", 0) == 0) stepsAfterPage.push_back(0);
        else if (stepsAfterPage.size() == static_cast<std::size_t>(pages)) break;
      } else if (j["ev"] == "progress" && !stepsAfterPage.empty()) {
        ++stepsAfterPage.back();
      }
    }
    ASSERT_EQ(stepsAfterPage.size(), static_cast<std::size_t>(pages));
    for (int q = 0; q < pages; ++q) {
      // Both layouts give 95 steps: 63 pages with one step each plus 32 after the last. For kind
      // 254 the 63 are the odd pages 1 to 125, as page 127 is the last and has the 32.
      const int want = q == pages - 1 ? 32 : (!k512 || q % 2 == 1) ? 1 : 0;
      EXPECT_EQ(stepsAfterPage[q], want) << "page " << q;
    }

    // The bar climbs one step at a time to 159: 16, 95 during the pages, 32, then 16 on closing.
    std::vector<int> positions;
    for (const rig::Json& j : u.r.events("progress")) positions.push_back(j["pos"]);
    std::vector<int> climb;
    for (int i = 1; i <= 159; ++i) climb.push_back(i);
    // Comparing the positions themselves, not just the end, catches a skipped or repeated step.
    // The 95 include the 32 after the last page; a second group of 32 follows before the closing
    // 16.
    EXPECT_EQ(positions, climb);

    // The only pause is the settle after the pages; the screen closes 13 s after the download.
    std::vector<std::uint32_t> pauses;
    for (const rig::Json& j : u.r.events("wait")) pauses.push_back(j["ms"]);
    EXPECT_EQ(pauses, std::vector<std::uint32_t>{3000});
    std::vector<std::uint32_t> timers;
    // Arming a timer logs its length in ms, while its firing is logged without one, so this filter
    // keeps the armings.
    for (const rig::Json& j : u.r.events("timer"))
      if (j.contains("ms")) timers.push_back(j["ms"]);
    EXPECT_EQ(timers, std::vector<std::uint32_t>{13000});

    EXPECT_EQ(u.status(), 0);
    // The line shows the first three places of a four-place revision, with a dot after the first:
    // 2KQ9 appears as 2.KQ.
    EXPECT_EQ(u.resultLine(), "  Ver.1.00-->Ver.2.KQ  ");
    EXPECT_EQ(u.r.screensOpened(), (std::vector<std::string>{"main", "transfer", "result"}));
    EXPECT_TRUE(u.r.messageBoxes().empty());
    ASSERT_EQ(u.r.events("quit").size(), 1u);
    EXPECT_EQ(u.r.events("quit")[0]["code"], 0);
  }
}

// Pauses of the program in log order. The time spent waiting for a command to complete is not
// among them: a last page that runs out its 50 s wait still gives just 3000 and 5000.
std::vector<std::uint32_t> waits(const Rig& r) {
  std::vector<std::uint32_t> ms;
  for (const rig::Json& j : r.events("wait")) ms.push_back(j["ms"]);
  return ms;
}

// False means that the transfer ended before the stage where it waits to close, as it does for
// most failures below.
bool closingTimerArmed(const Rig& r) {
  for (const rig::Json& j : r.events("timer"))
    if (j.contains("ms")) return true;
  return false;
}

// Failures of the preparation or of a page show the stop box; those after the pages show just the
// result screen. The status appears there in hex, 170 as 0xaa for example, except 130, which
// leaves the line blank.
TEST(Transfer, DownloadsThatFail) {
  struct Case {
    const char* name;
    ImageClass c;
    std::function<void(DriveConfig&)> stage;
    std::uint8_t status;
    bool failureBox;  // message 126/127 with the stop icon
    std::string line;
    bool closingTimer;
    // Includes the write that failed, since the drive did receive it: a fault on the 11th write
    // gives 11.
    std::size_t pages;
    // Takes the rig as a parameter because the table is built before any case has one. Cases that
    // need nothing here leave it out.
    std::function<void(Rig&)> beforeProceed = {};
  };
  const auto readBackFails = [](DriveConfig& d) {
    // Faults are numbered by occurrence of the opcode, starting at 1. The scan has already used
    // the first 0xBC for its memory read, so 2 to 6 are the five tries of the read-back.
    for (std::uint32_t n = 2; n <= 6; ++n) d.faults.push_back(fault(0xBC, n, checkCondition(0x24)));
  };
  emulator::Outcome noDevice;
  noDevice.requestStatus = 0x82;
  // An error without a sense code has no code of its own to report: in the preparation it becomes
  // 85, whereas a sense code is passed on as the status. In kind 254's read-back it ends the
  // update with 130, without the retries that a sense code gets.
  emulator::Outcome plainError;
  plainError.requestStatus = 4;
  emulator::Outcome noSignalAfter;  // the next command cannot be given its completion signal
  noSignalAfter.failNextSignals = 1;
  // What a late answer means depends on the page: on the 63rd write of 64 it is the failure 255,
  // but on the last one the download goes on, as a later test shows.
  emulator::Outcome late;
  late.delayMs = 60000;  // longer than any wait of the program for one command
  // As wide as the version line it replaces: "  Ver.1.00-->Ver.2.KQ  " is 23 characters too.
  const std::string blank(23, ' ');
  // Three incomplete downloads are the one case here that arms the closing timer: all 3 * 64 = 192
  // page writes go through and the transfer still ends in its usual way, but with status 51.
  const Case cases[] = {
      {"a page fails with a sense code", ImageClass::Image256K,
       [](DriveConfig& d) { d.faults.push_back(fault(0xF0, 11, checkCondition(0x26))); }, 0x26, true,
       "Error code 0x26", false, 11},
      {"a page before the last that does not complete", ImageClass::Image256K,
       [&](DriveConfig& d) { d.faults.push_back(fault(0xF0, 63, late)); }, 255, true, "Error code 0xff", false,
       63},
      {"the last page fails with a sense code", ImageClass::Image256K,
       [](DriveConfig& d) { d.faults.push_back(fault(0xF0, 64, checkCondition(0x26))); }, 0x26, true,
       "Error code 0x26", false, 64},
      {"the download preparation fails", ImageClass::Image256KPrep,
       [&](DriveConfig& d) { d.faults.push_back(fault(0xBD, 1, plainError)); }, 85, true, "Error code 0x55",
       false, 0},
      {"the download preparation fails with a sense code", ImageClass::Image256KPrep,
       [](DriveConfig& d) { d.faults.push_back(fault(0xBD, 1, checkCondition(0x24))); }, 0x24, true,
       "Error code 0x24", false, 0},
      {"a page write gets no completion signal", ImageClass::Image256K,
       [&](DriveConfig& d) { d.faults.push_back(fault(0xF0, 10, noSignalAfter)); }, 170, true, "Error code 0xaa",
       false, 10},
      {"the read-back fails five times", ImageClass::Image256K, readBackFails, 0x24, false, "Error code 0x24",
       false, 64},
      {"kind 254: the read-back fails five times with a sense code", ImageClass::Image512K, readBackFails, 0x24,
       false, "Error code 0x24", false, 128},
      {"kind 254: the drive is gone during the read-back", ImageClass::Image512K,
       [&](DriveConfig& d) { d.faults.push_back(fault(0xBC, 2, noDevice)); }, 130, false, blank, false, 128},
      {"kind 254: the read-back ends with an error", ImageClass::Image512K,
       [&](DriveConfig& d) { d.faults.push_back(fault(0xBC, 2, plainError)); }, 130, false, blank, false, 128},
      {"kind 254: the read-back does not complete", ImageClass::Image512K,
       [&](DriveConfig& d) { d.faults.push_back(fault(0xBC, 2, late)); }, 130, false, blank, false, 128},
      {"three downloads stay incomplete", ImageClass::Image256K,
       [](DriveConfig& d) { d.incompleteDownloads = -1; }, 51, false, "Error code 0x33", true, 3 * 64},
      {"no wait event after the pages", ImageClass::Image256K, [](DriveConfig&) {}, 170, false,
       "Error code 0xaa", false, 64, [](Rig& r) { r.platform.failEventCreations(5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRun u;
    DriveConfig d = driveFor(c.c);
    c.stage(d);
    std::function<void()> before;
    // Wrapped only when the case has a step, because calling an empty std::function throws. The
    // lambda refers to u and c, which both outlive go().
    if (c.beforeProceed) before = [&u, &c] { c.beforeProceed(u.r); };
    u.go(c.c, d, before);

    EXPECT_EQ(u.status(), c.status);
    EXPECT_EQ(u.resultLine(), c.line);
    EXPECT_EQ(u.pageWrites(), c.pages);
    EXPECT_EQ(closingTimerArmed(u.r), c.closingTimer);
    if (c.failureBox) {
      ASSERT_EQ(u.r.events("msgbox").size(), 1u);
      EXPECT_EQ(u.r.events("msgbox")[0]["text"], "The firmware update has failed.");
      EXPECT_EQ(u.r.events("msgbox")[0]["icon"], "stop");
    } else {
      EXPECT_TRUE(u.r.events("msgbox").empty());
    }
    // No verification after a failed transfer; the removal is allowed again whatever happened.
    ASSERT_FALSE(u.sent().empty());
    EXPECT_EQ(u.sent().back(), cdb::kAllowRemoval);
    EXPECT_EQ(u.count(cdb::kAllowRemoval), 1u);
    EXPECT_EQ(u.count(cdb::kRevisionRead), 0u);
    EXPECT_EQ(u.r.screensOpened().back(), "result");
  }
}

TEST(Transfer, WaitEventIsHadOnItsFifthTry) {
  UpdateRun u;
  // One failure fewer than the five that end the download with 170. The failures are armed just
  // before Proceed, and the single 3000 ms pause shows that the tries have no pause between them.
  u.go(ImageClass::Image256K, driveFor(ImageClass::Image256K), [&u] { u.r.platform.failEventCreations(4); });
  EXPECT_EQ(u.status(), 0);
  EXPECT_EQ(waits(u.r), std::vector<std::uint32_t>{3000});
  EXPECT_EQ(u.resultLine(), "  Ver.1.00-->Ver.2.KQ  ");
}

// A read-back that fails is treated differently by kind: 254 repeats it for a sense code but gives
// up at once when the drive is gone, while 240 repeats it in that case too.
TEST(Transfer, ReadBackDetails) {
  {
    SCOPED_TRACE("five tries, then the switch off, no self-test");
    UpdateRun u;
    DriveConfig d = driveFor(ImageClass::Image512K);
    for (std::uint32_t n = 2; n <= 6; ++n) d.faults.push_back(fault(0xBC, n, checkCondition(0x24)));
    u.go(ImageClass::Image512K, d);
    EXPECT_EQ(u.count(cdb::kStateRead90), 5u);
    // A successful update sends the switch off twice, the second time after the revision read.
    // Here the verification is left out, so one remains.
    EXPECT_EQ(u.count(cdb::kSwitchOff), 1u);
  }
  {
    SCOPED_TRACE("kind 254 gone: at once, the switch stays on, 30 s before the result shows");
    UpdateRun u;
    DriveConfig d = driveFor(ImageClass::Image512K);
    emulator::Outcome gone;
    gone.requestStatus = 0x82;
    d.faults.push_back(fault(0xBC, 2, gone));
    u.go(ImageClass::Image512K, d);
    EXPECT_EQ(u.count(cdb::kStateRead90), 1u);
    EXPECT_EQ(u.count(cdb::kSwitchOff), 0u);
    std::uint64_t transferClosed = 0;
    for (const rig::Json& j : u.r.events("screen"))
      if (j["screen"] == "transfer" && j["action"] == "close") transferClosed = j["t"];
    // Both times are in milliseconds of the rig's clock, so this measures the gap between the two
    // screens and not the length of the update.
    EXPECT_GE(u.r.opened("result")["t"].get<std::uint64_t>() - transferClosed, 30000u);
  }
  {
    SCOPED_TRACE("kinds 240 and 187 retry every failure; the fourth try succeeds");
    UpdateRun u;
    DriveConfig d = driveFor(ImageClass::Image256K);
    emulator::Outcome gone;
    gone.requestStatus = 0x82;
    // The fault numbers count every 0xBC command, the scan's included, so 2 to 4 spoil the first
    // three tries. The count below compares whole commands and so sees just the four read-backs.
    for (std::uint32_t n = 2; n <= 4; ++n) d.faults.push_back(fault(0xBC, n, gone));
    u.go(ImageClass::Image256K, d);
    EXPECT_EQ(u.count(cdb::kStateRead91), 4u);
    EXPECT_EQ(u.count(cdb::kSelfTest), 1u);
    EXPECT_EQ(u.status(), 0);
  }
}

// The wait follows each of the three attempts, the last one included. Each is 1000 * 300 ms, five
// minutes of the rig's clock.
TEST(Transfer, ThreeIncompleteDownloadsWaitBetweenAttempts) {
  for (ImageClass c : {ImageClass::Image256K, ImageClass::Image256KPrep}) {
    const bool prep = c == ImageClass::Image256KPrep;
    SCOPED_TRACE(prep ? "187" : "240");
    UpdateRun u;
    DriveConfig d = driveFor(c);
    d.incompleteDownloads = -1;
    u.go(c, d);
    EXPECT_EQ(u.status(), 51);
    EXPECT_EQ(u.count(cdb::kPreparation), prep ? 3u : 0u);  // before every attempt
    std::size_t shortWaits = 0;
    for (std::uint32_t ms : waits(u.r)) shortWaits += ms == 300;
    EXPECT_EQ(shortWaits, 3000u);
    // Each retry wait is 1000 pauses of 300 ms, each followed by two TEST UNIT READY and nothing else.
    std::string shape;
    for (const rig::Json& j : u.r.lines()) {
      // The log is reduced to one letter per pause or command, so that a whole retry wait can be
      // found as a substring. Any other pause or command inside it would break the match.
      if (j["ev"] == "wait") shape += j["ms"] == 300 ? 'w' : '-';
      if (j["ev"] == "cdb") shape += j["cdb"] == cdb::kTestUnitReady ? 'U' : 'c';
    }
    std::string retryWait;
    for (int i = 0; i < 1000; ++i) retryWait += "wUU";
    std::size_t runs = 0;
    for (std::size_t at = shape.find(retryWait); at != std::string::npos;
         at = shape.find(retryWait, at + retryWait.size())) {
      ++runs;
      // Without this check 1001 pauses would still match as one run. Reading at the very end of
      // the string is allowed and gives a null character, so a wait that ends the log passes.
      EXPECT_NE(shape[at + retryWait.size()], 'w');  // exactly 1000 pauses
    }
    EXPECT_EQ(runs, 3u);
    EXPECT_EQ(u.count(cdb::kSelfTest), 0u);
    // Each retry puts the bar back to 16.
    std::size_t resets = 0;
    int previous = 0;
    for (const rig::Json& j : u.r.events("progress")) {
      const int pos = j["pos"];
      // The first climb also passes 16, but from 15, so it is not counted. A drop from a higher
      // position is a reset.
      if (pos == 16 && previous > 16) ++resets;
      previous = pos;
    }
    EXPECT_EQ(resets, 3u);
  }
}

TEST(Transfer, LastPageThatDoesNotCompleteIsLetPassAndSettlesLonger) {
  for (ImageClass c : {ImageClass::Image256K, ImageClass::Image512K}) {
    SCOPED_TRACE(c == ImageClass::Image512K ? "254" : "240");
    UpdateRun u;
    DriveConfig d = driveFor(c);
    emulator::Outcome late;
    late.delayMs = 60000;  // the drive takes the page but answers after the 50 s wait
    // The fault number starts at 1 while the page number in the command starts at 0: the 64th
    // write is page 63, and the 128th is page 127.
    d.faults.push_back(fault(0xF0, c == ImageClass::Image512K ? 128 : 64, late));
    u.go(c, d);
    EXPECT_EQ(u.status(), 0);
    EXPECT_TRUE(u.r.messageBoxes().empty());
    EXPECT_EQ(waits(u.r), (std::vector<std::uint32_t>{3000, 5000}));
  }
  // The undisturbed run for comparison: the extra 5000 ms pause belongs to the late last page.
  UpdateRun normal;
  normal.go(ImageClass::Image256K, driveFor(ImageClass::Image256K));
  EXPECT_EQ(waits(normal.r), std::vector<std::uint32_t>{3000});
}

TEST(Transfer, ClosesThirteenSecondsAfterACompletedDownloadIgnoringInputMeanwhile) {
  UpdateRun u;
  // The user presses Escape, Enter and Cancel while the screen waits to close: nothing happens.
  u.go(ImageClass::Image256K, driveFor(ImageClass::Image256K), {},
       {rig::escape(), rig::enter(), rig::command(1014)});
  EXPECT_EQ(u.status(), 0);
  EXPECT_EQ(u.r.screensOpened().back(), "result");
  std::uint64_t armed = 0, closed = 0;
  for (const rig::Json& j : u.r.lines()) {
    if (j["ev"] == "timer" && j.contains("ms")) {
      EXPECT_EQ(j["ms"], 13000);
      armed = j["t"];
    }
    if (j["ev"] == "screen" && j["screen"] == "transfer" && j["action"] == "close") closed = j["t"];
  }
  // The rig's clock makes an exact comparison possible. If no close had been logged, the unsigned
  // difference would wrap to a huge value and the check would fail.
  EXPECT_EQ(closed - armed, 13000u);
}

TEST(Transfer, ScreenAtTheStartAndTheEndOfACompletedDownload) {
  for (int language : {res::kLanguageJapanese, res::kLanguageEnglish}) {
    SCOPED_TRACE(language);
    UpdateRun u;
    u.language = language;
    u.go(ImageClass::Image256K, driveFor(ImageClass::Image256K));
    // One local copy for the whole test, because the iterators below point into it and are
    // compared with its ends.
    const std::vector<rig::Json> lines = u.r.lines();
    const auto firstPage = std::find_if(lines.begin(), lines.end(), [](const rig::Json& j) {
      return j["ev"] == "cdb" && j["cdb"].get<std::string>().rfind("F0", 0) == 0;
    });
    // The 20 entries are two hidden buttons, the text, the cursor and 16 steps. The assertion
    // keeps the step back from the first page within the log.
    ASSERT_GE(firstPage - lines.begin(), 20);
    // Once no medium is found: the buttons go, the power warning shows, the busy cursor while the
    // image is summed, then 16 steps, and only then the first page.
    const auto start = firstPage - 20;
    EXPECT_EQ(start[0]["ev"], "hide");
    EXPECT_EQ(start[0]["id"], "1");
    EXPECT_EQ(start[1]["ev"], "hide");
    EXPECT_EQ(start[1]["id"], "1014");
    EXPECT_EQ(start[2]["ev"], "text");
    EXPECT_EQ(start[2]["id"], "1005");
    EXPECT_EQ(start[2]["text"], u.r.catalogue.pair(124, 125, language));
    EXPECT_EQ(start[3]["ev"], "cursor");
    EXPECT_EQ(start[3]["shape"], "busy");
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(start[4 + i]["ev"], "progress");
      EXPECT_EQ(start[4 + i]["pos"], i + 1);
    }
    // After the self-test: the busy cursor and the closing timer; when it fires, the busy cursor, the
    // last 16 steps and the close.
    const auto selfTest = std::find_if(lines.begin(), lines.end(),
                                       [](const rig::Json& j) { return j["ev"] == "cdb" && j["cdb"] == cdb::kSelfTest; });
    // After the self-test come a cursor, the armed timer, its firing and another cursor (1 to 4),
    // the 16 steps (5 to 20) and the close (21).
    ASSERT_LT(selfTest + 21, lines.end());
    EXPECT_EQ(selfTest[1]["ev"], "cursor");
    EXPECT_EQ(selfTest[1]["shape"], "busy");
    EXPECT_EQ(selfTest[2]["ev"], "timer");
    EXPECT_EQ(selfTest[2]["ms"], 13000);
    EXPECT_EQ(selfTest[3]["ev"], "timer");
    EXPECT_EQ(selfTest[3]["action"], "fire");
    EXPECT_EQ(selfTest[4]["ev"], "cursor");
    EXPECT_EQ(selfTest[4]["shape"], "busy");
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(selfTest[5 + i]["ev"], "progress");
      // The bar stands at 143 by then: 16 before the pages, 95 during them and 32 afterwards. The
      // last step is therefore 159.
      EXPECT_EQ(selfTest[5 + i]["pos"], 144 + i);
    }
    EXPECT_EQ(selfTest[21]["ev"], "screen");
    EXPECT_EQ(selfTest[21]["action"], "close");
  }
}

TEST(Transfer, EnterEscapeAndCancelRightAfterOpeningCancelWithoutACommand) {
  const platform::UserInput inputs[] = {rig::enter(), rig::escape(), rig::command(1014)};
  for (const platform::UserInput& input : inputs) {
    SCOPED_TRACE(static_cast<int>(input.kind));
    // The dialog is built by hand here, so no scan or Update command runs and the log must stay
    // free of commands.
    Rig r;
    r.image(ImageClass::Image256K);
    r.bus.addDrive(driveFor(ImageClass::Image256K));
    std::uint8_t adapter[28] = {}, target[28] = {}, kind[28] = {};
    // Row 3 is the selected drive, matching the 3 given to the dialog; the guard's 0 and 2 are the
    // adapter and target of that row. Row 4 has the same kind, to show that the cancel clears the
    // selected row alone.
    target[3] = 2;
    kind[3] = 240;
    kind[4] = 240;
    scsi::UpdateStatus status;
    r.script.then("transfer", input);
    const image::FirmwareImage noImage;
    update::DownloadGuard guard(r.services, 0, 2);
    update::CTransferDlg dlg(r.services, status, res::kLanguageEnglish, 3, adapter, target, kind, noImage, guard);
    dlg.doModal();
    EXPECT_EQ(kind[3], 0);
    EXPECT_EQ(kind[4], 240);
    EXPECT_EQ(status.value(), 0);
    EXPECT_TRUE(r.events("cdb").empty());
    EXPECT_FALSE(r.platform.quitRequested());
    const rig::Json open = r.opened("transfer");
    EXPECT_EQ(open["controls"]["1"], "Proceed");
    EXPECT_EQ(open["controls"]["1014"], "Cancel");
    EXPECT_EQ(open["controls"]["1005"], "Disable 'Auto insert notification'! \r\nAre you sure to execute it?");
    // The focus starts on Cancel, in keeping with Enter cancelling here instead of starting the
    // download.
    EXPECT_EQ(open["focus"], "1014");
  }
}

TEST(Transfer, JapaneseKeepsTheLayoutTexts) {
  Rig r;
  // The initialiser sets kind[0] and leaves the other rows at zero, which fits the row index 0
  // passed below.
  std::uint8_t adapter[28] = {}, target[28] = {}, kind[28] = {240};
  scsi::UpdateStatus status;
  r.script.then("transfer", rig::escape());
  const image::FirmwareImage noImage;
  update::DownloadGuard guard(r.services, 0, 0);
  update::CTransferDlg dlg(r.services, status, res::kLanguageJapanese, 0, adapter, target, kind, noImage, guard);
  dlg.doModal();
  const rig::Json open = r.opened("transfer");
  EXPECT_EQ(open["controls"]["1"], "はい");
  EXPECT_EQ(open["controls"]["1014"], "キャンセル");
}

}  // namespace
