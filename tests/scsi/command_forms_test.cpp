// Every command form against every way a request can end: what goes out on the bus, what comes back,
// and what is left in UpdateStatus.
#include <gtest/gtest.h>

#include <functional>

#include "tests/scsi/scsi_rig.h"

namespace scsi::testing {
namespace {

// How a form's int return is judged. SenseCode and DoorRule give 0 for success and also for an
// unsent or timed-out request, otherwise a sense code. The two SuccessFlag forms give 1 or 0, and
// SuccessFlagWithStatus also leaves the cause of a failure in UpdateStatus. DoorRule shares the
// SenseCode expectation in the table below because the filler data A5h has bit 10h clear.
enum class ResultForm { SenseCode, DoorRule, SuccessFlag, SuccessFlagWithStatus };

// Lies outside the uint8_t range of request statuses, which is why ownCode is an int.
constexpr int kOwnCodeIsRequestStatus = -1;
// Must not be 0, or a form that clears the status would look the same as one that leaves it alone.
constexpr std::uint8_t kUntouched = 99;  // UpdateStatus before a command runs

struct FormCase {
  const char* name;
  std::function<int(Rig&)> run;
  const char* cdb;
  std::uint8_t flags;
  std::uint32_t length;
  std::uint32_t timeoutMs;
  // True for exactly the forms whose call is handed rig.status; the others must leave kUntouched
  // in place.
  bool clearsStatus;
  ResultForm form;
  int ownCode = 0;  // success flag with status: the failure code without CHECK CONDITION
};

// These buffers match the length column of the rows that use them (32, 4, 2 and 4096). The
// pass-through may deliver up to that length, so a longer form needs a larger buffer.
std::uint8_t inquiryBuffer[32];
std::uint8_t readBack[4];
std::uint8_t downloadState[2];
std::uint8_t pageBuffer[4096];

// The values differ from each other so that a swapped field shows in the expected CDB, where they
// appear in the order p1, p2, page, p0, checksum, version: A1 41 05 A0 EF BE 31 2E 32 33.
PageWriteFields pageFields() {
  PageWriteFields f;
  f.p0 = 0xA0;
  f.p1 = 0xA1;
  f.p2 = 0x41;
  f.page = 5;
  // Two different bytes make the byte order visible: the CDB carries EF BE, low byte first.
  f.checksum = 0xBEEF;
  f.version = {'1', '.', '2', '3'};
  return f;
}

// A length inside a CDB has to agree with the length column: INQUIRY has 20h for 32, and the main
// memory read has 00 04 for 4. Change both together.
const std::vector<FormCase>& formCases() {
  static const std::vector<FormCase> cases = {
      {"TEST UNIT READY main", [](Rig& r) { return r.main.testUnitReady(1, 2); },
       "00 00 00 00 00 00", 0x40, 0, 1000, false, ResultForm::SenseCode},
      {"TEST UNIT READY transfer", [](Rig& r) { return r.transfer.testUnitReady(1, 2, r.status); },
       "00 00 00 00 00 00", 0x40, 0, 5000, true, ResultForm::SenseCode},
      {"INQUIRY main", [](Rig& r) { return r.main.inquiry(1, 2, inquiryBuffer); },
       "12 00 00 00 20 00", 0x48, 32, 1000, false, ResultForm::SuccessFlag},
      {"INQUIRY transfer", [](Rig& r) { return r.transfer.inquiry(1, 2, inquiryBuffer, r.status); },
       "12 00 00 00 20 00", 0x48, 32, 5000, true, ResultForm::SuccessFlag},
      {"SEND DIAGNOSTIC", [](Rig& r) { return r.transfer.sendDiagnostic(1, 2, r.status); },
       "1D 04 00 00 00 00", 0x40, 0, 5000, true, ResultForm::SuccessFlag},
      {"PREVENT ALLOW", [](Rig& r) { return r.main.preventAllowMediumRemoval(1, 2, 0); },
       "1E 00 00 00 00 00", 0x40, 0, 1000, false, ResultForm::SenseCode},
      {"PREVENT ALLOW prevent byte", [](Rig& r) { return r.main.preventAllowMediumRemoval(1, 2, 1); },
       "1E 00 00 00 01 00", 0x40, 0, 1000, false, ResultForm::SenseCode},
      {"MECHANISM STATUS main", [](Rig& r) { return r.main.mechanismStatus(1, 2); },
       "BD 00 00 00 00 00 00 00 00 08 00 00", 0x48, 8, 2000, false, ResultForm::DoorRule},
      {"MECHANISM STATUS transfer", [](Rig& r) { return r.transfer.mechanismStatus(1, 2); },
       "BD 00 00 00 00 00 00 00 00 08 00 00", 0x48, 8, 2000, false, ResultForm::DoorRule},
      {"status query main", [](Rig& r) { return r.main.statusQuery(1, 2); },
       "CB 00 00 00 00 00 00 00 00 00", 0x48, 0, 2000, false, ResultForm::SenseCode},
      {"status query transfer", [](Rig& r) { return r.transfer.statusQuery(1, 2, r.status); },
       "CB 00 00 00 00 00 00 00 00 00", 0x48, 0, 2000, true, ResultForm::SenseCode},
      {"memory read main", [](Rig& r) { return r.main.memoryRead(1, 2, readBack); },
       "BC 00 00 04 FF C8 00 04 00 00 00 00", 0x48, 4, 1000, false, ResultForm::SuccessFlag},
      {"memory read transfer kind 254", [](Rig& r) { return r.transfer.memoryRead(1, 2, 254, downloadState, r.status); },
       "BC 00 00 00 00 90 00 02 00 00 00 00", 0x48, 2, 5000, true, ResultForm::SuccessFlagWithStatus,
       kOwnCodeIsRequestStatus},
      {"memory read transfer kind 240", [](Rig& r) { return r.transfer.memoryRead(1, 2, 240, downloadState, r.status); },
       "BC 00 00 00 00 91 00 02 00 00 00 00", 0x48, 2, 5000, true, ResultForm::SuccessFlagWithStatus,
       kOwnCodeIsRequestStatus},
      {"memory read transfer kind 187", [](Rig& r) { return r.transfer.memoryRead(1, 2, 187, downloadState, r.status); },
       "BC 00 00 00 00 91 00 02 00 00 00 00", 0x48, 2, 5000, true, ResultForm::SuccessFlagWithStatus,
       kOwnCodeIsRequestStatus},
      {"maintenance on main", [](Rig& r) { return r.main.maintenanceSwitch(1, 2, 0xFE, 1); },
       "FE 01 00 00 00 00 00 00 00 00 00 00", 0x40, 0, 1000, false, ResultForm::SenseCode},
      {"maintenance off transfer", [](Rig& r) { return r.transfer.maintenanceSwitch(1, 2, 0xFE, 0); },
       "FE 00 00 00 00 00 00 00 00 00 00 00", 0x40, 0, 5000, false, ResultForm::SenseCode},
      {"download preparation", [](Rig& r) { return r.transfer.downloadPreparation(1, 2, r.status); },
       "BD 00 55 50 44 54 45 00 00 00 00 00", 0x40, 0, 2000, true, ResultForm::SuccessFlagWithStatus,
       kUpdatePrepFailed},
      {"firmware page write", [](Rig& r) {
         return r.transfer.pageWrite(1, 2, pageFields(), pageBuffer, r.status, r.progress); },
       "F0 00 A1 41 05 A0 EF BE 31 2E 32 33", 0x50, 4096, 2000, true, ResultForm::SuccessFlagWithStatus,
       kUpdatePageFailed},
  };
  return cases;
}

// One way a request can end. arrange scripts the bus before the form runs, and the other fields
// say what must then be seen. Rows are filled by position, so a new field belongs at the end.
struct Outcome {
  const char* name;
  std::function<void(ScriptedPassThrough&)> arrange;
  // False when no completion signal can be had: nothing reaches the bus and the clock does not
  // move.
  bool sends = true;
  bool times_out = false;
  std::uint8_t requestStatus = kStatusDone;  // what the record holds after it
  bool checkCondition = false;
  bool waits = false;  // still pending when send() returned, so the signal is waited on
  bool noData = false;  // completed, but none of the data in arrived
};

// More than any form asks for: the pass-through delivers what the form's length allows.
std::vector<std::uint8_t> allTheData() { return std::vector<std::uint8_t>(4096, 0xA5); }

// CHECK CONDITION is listed both with and without a wait, so the sense has to be picked up on
// either path.
const std::vector<Outcome>& outcomes() {
  static const std::vector<Outcome> list = {
      {"done before return", [](ScriptedPassThrough& b) { b.script(done(allTheData())); }},
      {"done after a wait", [](ScriptedPassThrough& b) { b.script(afterWait(done(allTheData()))); },
       true, false, kStatusDone, false, true},
      {"done without its data", [](ScriptedPassThrough& b) { b.script(afterWait(done())); },
       true, false, kStatusDone, false, true, true},
      {"CHECK CONDITION 3Ah", [](ScriptedPassThrough& b) { b.script(afterWait(checkCondition(0x3A))); },
       true, false, kStatusError, true, true},
      {"CHECK CONDITION before return", [](ScriptedPassThrough& b) { b.script(checkCondition(0x3A)); },
       true, false, kStatusError, true},
      {"error 4", [](ScriptedPassThrough& b) { b.script(afterWait(failed(kStatusError))); },
       true, false, kStatusError, false, true},
      {"no such device", [](ScriptedPassThrough& b) { b.script(failed(kStatusNoDevice)); },
       true, false, kStatusNoDevice},
      {"time-out", [](ScriptedPassThrough& b) { b.script(neverInTime()); },
       true, true, kStatusPending, false, true},
      {"no completion signal", [](ScriptedPassThrough& b) { b.failSignals(true); }, false},
  };
  return list;
}

// The flag alone is not enough: the status query forms carry the same flags as INQUIRY but a
// length of 0, so they cannot fall short.
bool readsData(const FormCase& c) { return (c.flags & kFlagDataIn) != 0 && c.length != 0; }
// A data-in request whose data fell short is judged as completed with error.
bool shortOf(const FormCase& c, const Outcome& o) { return o.noData && readsData(c); }
// kStatusDone alone proves nothing. The row without a completion signal keeps that default
// although nothing was sent, and a reply without its data fails INQUIRY but not TEST UNIT READY.
bool succeeded(const FormCase& c, const Outcome& o) {
  return o.sends && !o.times_out && o.requestStatus == kStatusDone && !shortOf(c, o);
}

int expectedResult(const FormCase& c, const Outcome& o) {
  switch (c.form) {
    case ResultForm::SuccessFlag:
    case ResultForm::SuccessFlagWithStatus:
      return succeeded(c, o) ? 1 : 0;
    case ResultForm::SenseCode:
    case ResultForm::DoorRule:
      if (!o.sends || o.times_out || succeeded(c, o)) return 0;
      // Failures without sense, such as error 4, a missing device or short data, all map to the
      // retry code.
      return o.checkCondition ? 0x3A : kSenseNotReadyRetry;
  }
  // Reached only if ResultForm gains a value that the switch does not handle.
  return -1;
}

// The order of the checks is the precedence of the causes.
int expectedStatus(const FormCase& c, const Outcome& o) {
  if (!c.clearsStatus) return kUntouched;
  // Forms that clear the status without recording a cause leave 0 even after a failure.
  if (c.form != ResultForm::SuccessFlagWithStatus || succeeded(c, o)) return 0;
  if (!o.sends) return kUpdateNoEvent;
  // Sense outranks the form's own code: a download preparation ended by CHECK CONDITION 3Ah leaves
  // 3Ah, not kUpdatePrepFailed.
  if (o.checkCondition) return 0x3A;
  if (c.ownCode != kOwnCodeIsRequestStatus) return c.ownCode;
  // Short data leaves kStatusError although the outcome lists kStatusDone; a time-out leaves
  // kStatusPending.
  return shortOf(c, o) ? kStatusError : o.requestStatus;
}

// Runs every form against every outcome on a fresh Rig, so no status, clock or scripted reply
// carries over between pairs.
TEST(CommandForms, EachFormSendsItsCdbAndJudgesEachOutcome) {
  for (const FormCase& c : formCases()) {
    for (const Outcome& o : outcomes()) {
      SCOPED_TRACE(std::string(c.name) + " / " + o.name);
      Rig rig;
      rig.status.set(kUntouched);
      o.arrange(rig.bus);
      const std::uint64_t before = rig.now();

      EXPECT_EQ(c.run(rig), expectedResult(c, o));
      EXPECT_EQ(rig.status.value(), expectedStatus(c, o));

      // With nothing sent there is no record to inspect, so the remaining checks are skipped.
      if (!o.sends) {
        EXPECT_TRUE(rig.bus.sent().empty());
        EXPECT_EQ(rig.now(), before);
        continue;
      }
      // ASSERT, because sent()[0] is read next; a failure here ends the whole test, not just this
      // pair.
      ASSERT_EQ(rig.bus.sent().size(), 1u);
      const Sent& s = rig.bus.sent()[0];
      EXPECT_EQ(s.command, kCommandExecute);
      EXPECT_EQ(s.adapter, 1);
      EXPECT_EQ(s.target, 2);
      EXPECT_EQ(s.lun, 0);
      EXPECT_EQ(s.flags, c.flags);
      EXPECT_EQ(s.senseLength, 14);
      EXPECT_EQ(hex(s.cdb, s.cdbLength), c.cdb);
      // Text of n bytes takes 3n - 1 characters, two digits each with single spaces between: 6
      // bytes give 17, 12 give 35.
      EXPECT_EQ(s.cdbLength * 3 - 1, std::string(c.cdb).size());
      EXPECT_EQ(s.length, c.length);
      EXPECT_EQ(s.buffer == nullptr, c.length == 0);
      EXPECT_EQ(s.timeoutMs, c.timeoutMs);
      EXPECT_TRUE(s.signalSet);
      EXPECT_EQ(rig.bus.waits(), o.waits ? 1 : 0);  // a request ended before send() returned is not waited on
      EXPECT_EQ(rig.bus.abandoned(), o.times_out ? 1 : 0);
      if (o.times_out) {
        // The wait lasts exactly the form's own time-out on the rig's clock.
        EXPECT_EQ(rig.now() - before, c.timeoutMs);
      }
      // The signal must be released on every path, the time-out included.
      EXPECT_EQ(rig.bus.liveSignals(), 0);
    }
  }
}

TEST(CommandForms, MechanismStatusReportsTheDoorFromTheHeaderOrTheSense) {
  struct Case {
    const char* name;
    Reply reply;
    int expected;
  };
  // Only bit 10h of byte 1 counts: FFh has it, while EFh lacks it and gives 0 with every other bit
  // set. A time-out gives 0 even when the late data has the bit.
  const Case cases[] = {
      {"door bit set", afterWait(done({0x00, 0x10, 0, 0, 0, 0, 0, 0})), kAscTrayOpen},
      {"door bit among others", done({0xFF, 0xFF, 0, 0, 0, 0, 0, 0}), kAscTrayOpen},
      {"other bits only", done({0xFF, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0},
      {"CHECK CONDITION 44h", checkCondition(0x44), kAscTrayOpen},
      {"CHECK CONDITION 3Ah", checkCondition(0x3A), 0x3A},
      {"door bit but timed out", neverInTime(done({0x00, 0x10, 0, 0, 0, 0, 0, 0})), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.bus.script(c.reply);
    EXPECT_EQ(rig.main.mechanismStatus(0, 3), c.expected);
    // Scripted again so that the transfer form faces the same reply as the main form.
    rig.bus.script(c.reply);
    EXPECT_EQ(rig.transfer.mechanismStatus(0, 3), c.expected);
  }
}

TEST(CommandForms, ReadsFillTheCallersBuffer) {
  Rig rig;
  std::vector<std::uint8_t> identity(32);
  // Gives 41h to 60h with no value repeated, so a shifted or cut copy cannot match.
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint8_t>('A' + i);
  rig.bus.script(afterWait(done(identity)));
  std::uint8_t buffer[32] = {};
  ASSERT_EQ(rig.main.inquiry(0, 2, buffer), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 32), identity);

  rig.bus.script(done({'1', '.', '0', '4'}));
  std::uint8_t revision[4] = {};
  ASSERT_EQ(rig.main.memoryRead(0, 2, revision), 1);
  // Built from a range because the four bytes have no terminating zero.
  EXPECT_EQ(std::string(revision, revision + 4), "1.04");
}

TEST(CommandForms, PageWriteSendsThePageBufferItself) {
  Rig rig;
  static std::uint8_t page[4096];
  // 7 is odd, so the low byte takes all 256 values before repeating; for example page[37] is 259 -
  // 256 = 3.
  for (std::size_t i = 0; i < sizeof page; ++i) page[i] = static_cast<std::uint8_t>(i * 7);
  rig.bus.script(done());
  ASSERT_EQ(rig.transfer.pageWrite(0, 2, pageFields(), page, rig.status, rig.progress), 1);
  const Sent& s = rig.bus.sent()[0];
  // Compares addresses, not contents: a form that sent a copy of the page would fail here.
  EXPECT_EQ(s.buffer, page);
  EXPECT_EQ(s.out, std::vector<std::uint8_t>(page, page + sizeof page));
}

}  // namespace
}  // namespace scsi::testing
