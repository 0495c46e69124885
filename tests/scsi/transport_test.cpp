// The transport's own rules: the page write's waits and progress, requests given up on, the record
// across executions, the transcript, the support check and the timed wait.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/scsi/scsi_rig.h"

namespace scsi::testing {
namespace {

// Runs the command objects and the transport against a scripted bus and checks their results, the
// request status, the bus's counters and the parsed transcript. A reply is queued with script()
// before the call that consumes it: a plain one completes inside send(), afterWait() completes
// during the wait, and neverInTime() outlasts the time-out, after which deliverLate() plays its
// late arrival. Waits are compared exactly on the rig's clock. Status, progress, sense bytes and
// sent requests build up in a Rig, so a test takes a fresh one per case unless the carry-over is
// what it checks.
PageWriteFields page(std::uint8_t p2, std::uint8_t index) {
  PageWriteFields f;
  f.p2 = p2;
  f.page = index;
  return f;
}

// Static storage leaves this zeroed. It serves as outgoing page data where a test does not care
// about the contents.
std::uint8_t transportPage[4096];

// With 'V', odd pages step the bar once and even pages not at all; with 'A', each ordinary page
// steps once. The last page gets the 50000 ms wait and 32 steps: 127 for 'V', 63 otherwise, as the
// 0x00 row shows. It is matched exactly, so 'A' with page 127 is an ordinary page again.
TEST(PageWritePolicy, TimeOutAndProgressStepsFollowTheImageAndThePage) {
  struct Case {
    std::uint8_t p2, page;
    std::uint32_t timeoutMs;
    int steps;
  };
  const Case cases[] = {
      {'V', 0, 2000, 0}, {'V', 1, 2000, 1},   {'V', 62, 2000, 0},   {'V', 63, 2000, 1},
      {'V', 126, 2000, 0}, {'V', 127, 50000, 32}, {'A', 0, 2000, 1}, {'A', 1, 2000, 1},
      {'A', 62, 2000, 1}, {'A', 63, 50000, 32}, {'A', 127, 2000, 1}, {0x00, 63, 50000, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "P2 " << int(c.p2) << " page " << int(c.page));
    // A wait that ends by completion and one that runs out both step the bar.
    for (bool timesOut : {false, true}) {
      Rig rig;
      rig.bus.script(timesOut ? neverInTime() : afterWait(done(), 1));
      const std::uint64_t before = rig.now();
      EXPECT_EQ(rig.transfer.pageWrite(0, 1, page(c.p2, c.page), transportPage, rig.status, rig.progress),
                timesOut ? 0 : 1);
      EXPECT_EQ(rig.bus.sent()[0].timeoutMs, c.timeoutMs);
      EXPECT_EQ(rig.progress.steps, c.steps);
      if (timesOut) {
        // The whole time-out has to elapse on the rig's clock; giving up early or waiting twice
        // would both show here.
        EXPECT_EQ(rig.now() - before, c.timeoutMs);
        EXPECT_EQ(rig.status.value(), kUpdatePageFailed);
      }
    }
    // Finished before send() returned: no wait, no step, whatever the page.
    Rig rig;
    rig.bus.script(failed(kStatusError));
    EXPECT_EQ(rig.transfer.pageWrite(0, 1, page(c.p2, c.page), transportPage, rig.status, rig.progress), 0);
    EXPECT_EQ(rig.progress.steps, 0);
    EXPECT_EQ(rig.status.value(), kUpdatePageFailed);
  }
}

// Both images fill the same bar. 'V' has 64 odd pages, of which 63 give one step and page 127
// gives 32, so 63 + 32 = 95; 'A' has 63 ordinary pages plus page 63, again 63 + 32 = 95. Changing
// the step rule for one image breaks this sum.
TEST(PageWritePolicy, AWholeImageMakesNinetyFiveSteps) {
  struct Case {
    std::uint8_t p2;
    int pages;
  };
  for (const Case c : {Case{'V', 128}, Case{'A', 64}}) {
    // One rig per image, kept over all its pages, so that the steps add up.
    Rig rig;
    for (int i = 0; i < c.pages; ++i) {
      rig.bus.script(afterWait(done()));
      ASSERT_EQ(rig.transfer.pageWrite(0, 1, page(c.p2, static_cast<std::uint8_t>(i)), transportPage, rig.status,
                                       rig.progress), 1);
    }
    EXPECT_EQ(rig.progress.steps, 95) << "P2 " << int(c.p2);
  }
}

TEST(AbandonedRequest, LateCompletionNeverReachesTheCallersBufferOrTheRecord) {
  Rig rig;
  std::uint8_t buffer[32];
  // A filler that is neither zero nor the late answer's 0x11, so the count of zeros below proves
  // that the buffer was cleared and then left alone.
  std::fill(std::begin(buffer), std::end(buffer), std::uint8_t{0xEE});
  rig.bus.script(neverInTime(done(std::vector<std::uint8_t>(32, 0x11))));
  EXPECT_EQ(rig.transfer.inquiry(0, 2, buffer, rig.status), 0);
  EXPECT_EQ(rig.bus.abandoned(), 1);
  // The order matters: the request has to be abandoned while its completion signal still exists,
  // since a request still in flight could otherwise complete into a released signal.
  EXPECT_EQ(rig.bus.abandonedAfterSignalReleased(), 0);
  EXPECT_EQ(rig.bus.signalsReleasedInFlight(), 0);

  rig.bus.deliverLate();
  EXPECT_EQ(rig.bus.lateWrites(), 0);
  // Only the zeros it was cleared to before the send: nothing of the late answer.
  EXPECT_EQ(std::count(std::begin(buffer), std::end(buffer), 0), 32);

  // The header of MECHANISM STATUS lives only for the one execution.
  rig.bus.script(neverInTime(done({0, 0x10, 0, 0, 0, 0, 0, 0})));
  EXPECT_EQ(rig.main.mechanismStatus(0, 2), 0);
  rig.bus.deliverLate();
  EXPECT_EQ(rig.bus.lateWrites(), 0);
}

TEST(AbandonedRequest, IsNotTakenForTheNextRequestOnTheSameRecord) {
  Rig rig;
  std::uint8_t state[2] = {0x7, 0x7};
  // The first read-back is given up; its late "success" must not answer the second one, which fails.
  rig.bus.script(neverInTime(done({0x33, 0x33})));
  EXPECT_EQ(rig.transfer.memoryRead(0, 2, 240, state, rig.status), 0);
  EXPECT_EQ(rig.status.value(), 0);  // the request status after a time-out
  // Queued before the late delivery, so the stale success arrives between the two reads, where a
  // shared record could mistake it for the second answer.
  rig.bus.script(afterWait(failed(kStatusError)));
  rig.bus.deliverLate();
  EXPECT_EQ(rig.transfer.memoryRead(0, 2, 240, state, rig.status), 0);
  EXPECT_EQ(rig.status.value(), kStatusError);
  EXPECT_EQ(state[0], 0) << "cleared before the send; the late answer never lands";
  EXPECT_EQ(rig.bus.lateWrites(), 0);
}

// The return value is the ASC after a CHECK CONDITION, a fixed retry code after another error, and
// 0 both for success and for a time-out. A caller of testUnitReady() therefore can't tell the last
// two apart by the result alone.
TEST(RequestRecord, KeepsTheSenseOfItsLastCheckConditionButDoesNotReadItAgain) {
  Rig rig;
  rig.bus.script(checkCondition(kAscMediumNotPresent));
  EXPECT_EQ(rig.main.testUnitReady(0, 1), kAscMediumNotPresent);
  rig.bus.script(failed(kStatusError));
  EXPECT_EQ(rig.main.testUnitReady(0, 1), kSenseNotReadyRetry);
  rig.bus.script(neverInTime());
  EXPECT_EQ(rig.main.testUnitReady(0, 1), 0);
  rig.bus.script(done());
  EXPECT_EQ(rig.main.testUnitReady(0, 1), 0);
  // Nothing cleared the sense area in between: each submission still carried the old ASC.
  ASSERT_EQ(rig.bus.sent().size(), 4u);
  // Starts at 1 because the first submission went out before any sense data had come back.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(rig.bus.sent()[i].senseByte12, kAscMediumNotPresent);

  // A time-out after a CHECK CONDITION does not report that old ASC either.
  rig.bus.script(checkCondition(0x3A));
  // Sets up the old ASC; the result that counts is that of the next call, which must be the
  // preparation failure code and not 3Ah.
  rig.transfer.downloadPreparation(0, 1, rig.status);
  rig.bus.script(neverInTime());
  EXPECT_EQ(rig.transfer.downloadPreparation(0, 1, rig.status), 0);
  EXPECT_EQ(rig.status.value(), kUpdatePrepFailed);
}

TEST(RequestRecord, OnlyTheCdbBytesOfItsLengthAreWritten) {
  Rig rig;
  ScsiRequest r;
  // Marks all 16 bytes, so that the 6 written ones stand out from the 10 that must stay as they
  // were.
  std::fill(std::begin(r.cdb), std::end(r.cdb), std::uint8_t{0xEE});
  r.lun = 0;
  const std::uint8_t cdb[6] = {0x00, 1, 2, 3, 4, 5};
  CommandSpec cmd;
  cmd.cdb = cdb;
  cmd.cdbLength = 6;
  cmd.timeoutMs = 1000;
  rig.transport.execute(r, 3, 6, cmd);
  EXPECT_EQ(hex(rig.bus.sent()[0].cdb, 16), "00 01 02 03 04 05 EE EE EE EE EE EE EE EE EE EE");
  EXPECT_EQ(r.signal, nullptr);  // the released signal is not left behind in the record
}

TEST(CommandTranscript, OneLinePerCommandWithWhatWentOutAndCameBack) {
  Rig rig;
  std::uint8_t revision[4] = {};
  rig.bus.script(afterWait(done({'1', '.', '0', 'A'}), 40));
  rig.main.memoryRead(2, 5, revision);
  rig.bus.script(checkCondition(0x3A));
  rig.main.testUnitReady(2, 5);
  static std::uint8_t pageData[4096];
  // The two non-zero bytes add up to 255 + 2 = 257, which shows that out_sum is not cut down to 8
  // bits.
  pageData[0] = 0xFF;
  pageData[4095] = 0x02;
  rig.bus.script(neverInTime());
  rig.transfer.pageWrite(2, 5, page('V', 127), pageData, rig.status, rig.progress);
  // Switched on last, because the three commands before it are expected to reach the bus. The
  // inquiry may then reuse the front of pageData, as the page's sum has already been taken.
  rig.bus.failSignals(true);
  rig.main.inquiry(2, 5, *reinterpret_cast<std::uint8_t(*)[32]>(pageData));

  const std::vector<platform::Json> lines = rig.lines("cdb");
  ASSERT_EQ(lines.size(), 4u);
  // Drops the time stamp and compares the dumped text, so the order of the keys is checked along
  // with their values.
  auto withoutTime = [](platform::Json j) {
    j.erase("t");
    return j.dump();
  };
  EXPECT_EQ(withoutTime(lines[0]),
            R"({"ev":"cdb","adapter":2,"target":5,"cdb":"BC 00 00 04 FF C8 00 04 00 00 00 00","dir":"in",)"
            R"("length":4,"timeout":1000,"status":1,"target_status":0,"asc":null,"waited":40,"in":"31 2E 30 41"})");
  // The ASC is written in decimal: 58 is 3Ah. There is no "in" field, as the command carries no
  // data.
  EXPECT_EQ(withoutTime(lines[1]),
            R"({"ev":"cdb","adapter":2,"target":5,"cdb":"00 00 00 00 00 00","dir":"none","length":0,)"
            R"("timeout":1000,"status":4,"target_status":2,"asc":58,"waited":0})");
  // For a time-out, status stays 0 and waited equals the full timeout. In the CDB, 56 is 'V' and
  // 7F is page 127.
  EXPECT_EQ(withoutTime(lines[2]),
            R"({"ev":"cdb","adapter":2,"target":5,"cdb":"F0 00 00 56 7F 00 00 00 00 00 00 00","dir":"out",)"
            R"("length":4096,"timeout":50000,"status":0,"target_status":0,"asc":null,"waited":50000,)"
            R"("out_sum":257})");
  // Without a signal there is no outcome to report: status is null, and the target status, ASC and
  // wait are left out altogether.
  EXPECT_EQ(withoutTime(lines[3]),
            R"({"ev":"cdb","adapter":2,"target":5,"cdb":"12 00 00 00 20 00","dir":"in","length":32,)"
            R"("timeout":1000,"status":null,"signal":false})");
}

// `in` shows only what a data-in command that ended well brought: a failed, refused or given-up read
// shows none (its buffer holds what it held before), and neither does a command without data.
TEST(CommandTranscript, TheInFieldOnlyForADataInCommandThatEndedWell) {
  struct Case {
    const char* what;
    Reply reply;
    bool read;  // a memory read of 4 bytes, else TEST UNIT READY
    // An empty string means the field is present but blank, as for a successful read of no bytes;
    // nullopt means the field must be absent.
    std::optional<std::string> in;
  };
  const Case cases[] = {
      {"a read that ended well", done({'1', '.', '0', 'A'}), true, "31 2E 30 41"},
      {"a read cut short", done({'1', '.'}), true, "31 2E"},
      {"a read that brought nothing", done(), true, ""},
      {"a read refused with CHECK CONDITION", checkCondition(0x24), true, std::nullopt},
      {"a read that ended in error", failed(4), true, std::nullopt},
      {"a read of a device gone", failed(0x82), true, std::nullopt},
      {"a read given up at its time-out", neverInTime(done({'1', '.', '0', 'A'})), true, std::nullopt},
      {"a command without data", done(), false, std::nullopt},
      {"a command without data refused", checkCondition(0x3A), false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    std::uint8_t revision[4] = {'x', 'x', 'x', 'x'};  // what an earlier read left
    rig.bus.script(c.reply);
    if (c.read) {
      rig.main.memoryRead(2, 5, revision);
    } else {
      rig.main.testUnitReady(2, 5);
    }
    const std::vector<platform::Json> lines = rig.lines("cdb");
    ASSERT_EQ(lines.size(), 1u);
    if (c.in) {
      // The default turns a missing field into a readable mismatch, and keeps it distinct from an
      // expected empty string.
      EXPECT_EQ(lines[0].value("in", std::string("(none)")), *c.in);
    } else {
      EXPECT_FALSE(lines[0].contains("in")) << lines[0].dump();
    }
  }
}

TEST(CommandTranscript, AGivenUpRequestShowsNoSenseFromAnEarlierAnswer) {
  Rig rig;
  rig.bus.script(checkCondition(0x3A));
  rig.main.testUnitReady(0, 1);
  rig.bus.script(neverInTime());
  rig.main.testUnitReady(0, 1);  // same record: its sense area still holds the 3Ah

  const std::vector<platform::Json> lines = rig.lines("cdb");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["asc"], 0x3A);
  EXPECT_EQ(lines[1]["status"], 0);
  EXPECT_TRUE(lines[1]["asc"].is_null());
}

TEST(CommandTranscript, UpdateStatusChangesReachTheObserver) {
  Rig rig;
  std::vector<int> seen;
  rig.status.setObserver([&](std::uint8_t v) { seen.push_back(v); });
  rig.bus.script(failed(kStatusError));
  rig.transfer.pageWrite(0, 1, page('A', 0), transportPage, rig.status, rig.progress);
  rig.bus.script(done());
  rig.transfer.testUnitReady(0, 1, rig.status);
  // Exactly two notifications, in order: the failed page, then the 0 set by the successful unit
  // check.
  EXPECT_EQ(seen, (std::vector<int>{kUpdatePageFailed, 0}));
}

// The second-lowest byte decides and must be 01; the lowest is the adapter count. So 0x0100 passes
// with no adapters, while 0x0004 fails despite four. Higher bits are ignored: 0xFF0104 still has
// 01 in the deciding byte.
TEST(SupportCheck, GoesOnOnlyWhenTheLayerIsUsable) {
  struct Case {
    std::uint32_t info;
    bool usable;
  };
  for (const Case c : {Case{0x0100, true}, Case{0x0107, true}, Case{0x0004, false}, Case{0x0204, false},
                       Case{0xFF0104, true}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.info);
    Rig rig;
    rig.bus.setSupportInfo(c.info);
    EXPECT_EQ(rig.transport.supportCheck(), c.usable);
    EXPECT_EQ(rig.platform.quitRequested(), !c.usable);
    if (c.usable) {
      EXPECT_TRUE(rig.script.boxes.empty());
      continue;
    }
    // An unusable layer ends the program with exit code 0, after a single message box.
    EXPECT_EQ(rig.platform.quitCode(), 0);
    ASSERT_EQ(rig.script.boxes.size(), 1u);
    EXPECT_EQ(rig.script.boxes[0].caption, "ASPI Check");
    EXPECT_EQ(rig.script.boxes[0].text, "ASPI drive is not found.");
    EXPECT_EQ(rig.script.boxes[0].icon, platform::Icon::Exclamation);
  }
}

TEST(TimedWait, PausesWithTheBusyCursorAndAlwaysEndsOnTheArrow) {
  using platform::CursorShape;
  Rig rig;
  rig.platform.setCursor(CursorShape::Busy);
  // Forgets the setup call, so the list holds just what timedWait() sets. Starting from Busy shows
  // that the wait ends on the arrow instead of restoring the earlier cursor.
  rig.platform.cursors.clear();
  rig.transport.timedWait(3000);
  EXPECT_EQ(rig.now(), 3000u);
  EXPECT_EQ(rig.platform.cursors, (std::vector<CursorShape>{CursorShape::Busy, CursorShape::Arrow}));

  rig.platform.cursors.clear();
  rig.platform.failEventCreations(1);
  rig.transport.timedWait(30000);
  // The clock has not moved since the first wait: when its event can't be created, timedWait()
  // skips the 30000 ms pause but still goes through both cursor changes.
  EXPECT_EQ(rig.now(), 3000u);
  EXPECT_EQ(rig.platform.cursors, (std::vector<CursorShape>{CursorShape::Busy, CursorShape::Arrow}));
  EXPECT_EQ(rig.platform.cursor(), CursorShape::Arrow);
}

}  // namespace
}  // namespace scsi::testing
