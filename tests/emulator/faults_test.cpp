// Staged faults: by rule on the Nth command of an opcode, and the drive's own fault settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/emulator/host.h"

namespace emulator::testing {
namespace {

// Sends commands from a test Host to an emulated drive and checks that a staged outcome changes
// the commands it names and leaves the others alone. A fault joins an opcode, an occurrence number
// and an Outcome; it goes into the DriveConfig before addDrive, or onto a live drive through
// addFault. The Result that comes back carries status 1 for done, 4 for an error and 0x82 for no
// device. Waits are measured as differences of host.clock.now. Occurrences count from the moment
// the drive joins the bus, so the tests build a fresh Host instead of sharing one.
constexpr std::uint8_t kTur = 0x00;

TEST(Faults, RuleHitsOnlyItsOccurrenceOfItsOpcode) {
  Host host;
  DriveConfig config;
  config.medium = true;
  Outcome becomingReady;
  becomingReady.asc = 0x04;
  // Occurrences count from 1 and per opcode: the second TEST UNIT READY is hit, and the status
  // query sent first does not move the count.
  config.faults.push_back({kTur, 2, becomingReady});
  host.bus.addDrive(config);

  EXPECT_EQ(host.statusQuery().status, 1) << "other opcodes do not count";
  EXPECT_EQ(host.testUnitReady().status, 1);
  Result second = host.testUnitReady();
  EXPECT_EQ(second.status, 4);
  EXPECT_EQ(second.asc, 0x04);
  // The outcome sets nothing but the ASC. Status 4 and sense key 2, NOT READY, come along with it.
  EXPECT_EQ(second.senseKey, 2);
  EXPECT_EQ(host.testUnitReady().status, 1);
  // A staged command counts like a normal one: three TEST UNIT READY, one of them failed, give 3.
  EXPECT_EQ(host.bus.drive(0, 2)->occurrences(kTur), 3u);
}

TEST(Faults, OccurrenceZeroHitsEveryCommand) {
  Host host;
  EmulatedDrive& drive = host.bus.addDrive({});
  Outcome error;
  error.requestStatus = 4;
  // Occurrence 0 is a wildcard and not a position, so the rule is not used up by its first hit.
  // addFault works on a drive that is already on the bus.
  drive.addFault({0xCB, 0, error});
  for (int i = 0; i < 3; ++i) {
    Result r = host.statusQuery();
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.targetStatus, 0) << "an error without CHECK CONDITION";
  }
}

TEST(Faults, OutcomeTable) {
  // What the staged status query must return. On a time-out the three bytes are 0, as no answer
  // came to fill them.
  struct Case {
    const char* name;
    Outcome outcome;
    bool timedOut;
    std::uint8_t status, targetStatus, asc;
  };
  Outcome never;
  never.neverCompletes = true;
  Outcome late;
  // The status query waits 2000 ms at most, so 2500 arrives too late and the 1500 used further
  // down still counts.
  late.delayMs = 2500;
  Outcome checkAsc;
  checkAsc.asc = 0x53;
  Outcome error4;
  error4.requestStatus = 4;
  Outcome gone;
  gone.requestStatus = 0x82;
  Outcome slowButInTime;
  slowButInTime.delayMs = 1500;
  const Case cases[] = {
      {"never completes", never, true, 0, 0, 0},
      {"late beyond the time-out", late, true, 0, 0, 0},
      {"CHECK CONDITION", checkAsc, false, 4, 2, 0x53},
      {"request status 4", error4, false, 4, 0, 0},
      {"no device", gone, false, 0x82, 0, 0},
      {"slow but in time", slowButInTime, false, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    DriveConfig config;
    config.faults.push_back({0xCB, 1, c.outcome});
    host.bus.addDrive(config);
    const std::uint64_t before = host.clock.now;
    Result r = host.statusQuery();
    EXPECT_EQ(r.timedOut, c.timedOut);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.targetStatus, c.targetStatus);
    EXPECT_EQ(r.asc, c.asc);
    const std::uint64_t waited = host.clock.now - before;
    // A time-out costs the full 2000 ms, whether the answer would come at 2500 or never. Otherwise
    // the clock moves by the staged delay, 1500 for the slow case, or by 5 where no delay is
    // staged.
    EXPECT_EQ(waited, c.timedOut ? 2000u : c.outcome.delayMs.value_or(5));
    // This also holds after a time-out: the late answer to the first query must not be taken for
    // the answer to the second.
    EXPECT_EQ(host.statusQuery().status, 1) << "the next one is normal";
  }
}

TEST(Faults, RejectedCommandLeavesTheDriveAsItWas) {
  Host host;
  DriveConfig config;
  Outcome refused;
  refused.asc = 0x21;
  // Pages are numbered from 0 and occurrences from 1, so the fifth F0 is the one that carries page
  // 4.
  config.faults.push_back({0xF0, 5, refused});
  EmulatedDrive& drive = host.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  scsi::ScsiRequest r;
  for (int p = 0; p < 5; ++p) writePage(host, r, image, p, checksumOf(image), text4("2KQ9"));
  // The same request is used for all five writes, so after the loop it holds the sense data of the
  // refused page 4. Byte 12 is the ASC in fixed-format sense data.
  EXPECT_EQ(r.sense[12], 0x21);
  // Pages 0 to 3 were taken. A fifth here would mean that the refused write had still changed the
  // download.
  EXPECT_EQ(drive.download().pagesReceived(), 4);
}

TEST(Faults, DataOverrideReplacesWhatTheDriveReturns) {
  Host host;
  Outcome foreignData;
  // Six bytes for a read that asks for four, so that the override is tested against the buffer's
  // length as well.
  foreignData.data = std::vector<std::uint8_t>{'9', '9', '9', '9', '9', '9'};
  DriveConfig config;
  config.faults.push_back({0xBC, 2, foreignData});
  host.bus.addDrive(config);
  EXPECT_EQ(host.revision(), text4("1000"));
  EXPECT_EQ(host.revision(), text4("9999")) << "cut to the buffer";
  // The log holds the four bytes delivered, not the six staged.
  EXPECT_EQ(host.bus.log().back().dataIn.size(), 4u);
}

TEST(Faults, AnAnswerCutShortBringsOnlyWhatArrivedAndTheDriverReportsTheRest) {
  // The revision read asks for 4 bytes; any number of them down to none may arrive. The request still
  // completes as the drive decided; what did not arrive leaves the buffer as it was.
  for (std::uint32_t arrived : {0u, 1u, 3u, 4u}) {
    SCOPED_TRACE(arrived);
    Host host;
    Outcome cut;
    cut.received = arrived;
    DriveConfig config;
    config.faults.push_back({0xBC, 1, cut});
    host.bus.addDrive(config);
    // EEh does not occur in the revision "1000", so a byte that was never written can be told from
    // one that arrived.
    std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(host.readMemory(0x4FFC8, buffer, 4).status, 1);
    EXPECT_EQ(host.scratch.received, arrived);
    EXPECT_EQ(host.bus.log().back().received, arrived);
    const char* revision = "1000";
    // With 1 byte arrived the buffer must read '1', EE, EE, EE; with 4 it is the whole revision.
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], i < arrived ? revision[i] : 0xEE) << i;
  }
}

TEST(Faults, AnAnswerThatEndsInErrorBringsNoData) {
  Host host;
  Outcome refusedWithData;
  refusedWithData.asc = 0x24;
  // Data staged beside an ASC must be dropped: the error wins, nothing counts as received and the
  // buffer keeps its EEh.
  refusedWithData.data = std::vector<std::uint8_t>{'9', '9', '9', '9'};
  DriveConfig config;
  config.faults.push_back({0xBC, 1, refusedWithData});
  host.bus.addDrive(config);
  std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(host.readMemory(0x4FFC8, buffer, 4).asc, 0x24);
  EXPECT_EQ(host.scratch.received, 0u);
  EXPECT_EQ(buffer[0], 0xEE);
}

TEST(Faults, AnOutcomeAtOnceCompletesBeforeTheSubmissionReturns) {
  struct Case {
    const char* name;
    Outcome outcome;
    std::uint8_t status;
  };
  Outcome done;
  done.atOnce = true;
  Outcome gone;
  gone.requestStatus = 0x82;
  gone.atOnce = true;
  Outcome refused;
  refused.asc = 0x3A;
  refused.atOnce = true;
  for (const Case& c : {Case{"done", done, 1}, Case{"no device", gone, 0x82}, Case{"CHECK CONDITION", refused, 4}}) {
    SCOPED_TRACE(c.name);
    Host host;
    DriveConfig config;
    // Large enough to show up on the clock, which must stand still for the staged command and move
    // by 40 for the one after it.
    config.latencyMs = 40;
    // The outcome "done" stages no status of its own, so its expected 1 depends on a drive that is
    // ready, which takes a medium.
    config.medium = true;
    config.faults.push_back({kTur, 1, c.outcome});
    host.bus.addDrive(config);
    const std::uint64_t before = host.clock.now;
    EXPECT_EQ(host.testUnitReady().status, c.status);
    EXPECT_EQ(host.clock.now, before) << "no wait";
    EXPECT_TRUE(host.bus.log().back().finishedBeforeReturn);
    host.testUnitReady();
    EXPECT_EQ(host.clock.now, before + 40) << "the next one takes the latency again";
  }
}

TEST(Faults, MissingSignalsGlobalAndStagedFromACommand) {
  Host host;
  EmulatedDrive& drive = host.bus.addDrive({});
  // The next two signal creations fail and the third works again. Each command here needs one
  // signal.
  host.bus.failSignalCreations(2);
  EXPECT_FALSE(host.testUnitReady().signal);
  EXPECT_FALSE(host.testUnitReady().signal);
  EXPECT_TRUE(host.testUnitReady().signal);
  EXPECT_EQ(drive.occurrences(kTur), 1u) << "without a signal nothing reaches the drive";

  // This one picks a single creation by its number, counted from those made so far: +1 works, +2
  // fails, +3 works.
  host.bus.failSignalCreationNumber(host.bus.signalCreations() + 2);
  EXPECT_TRUE(host.testUnitReady().signal);
  EXPECT_FALSE(host.testUnitReady().signal);
  EXPECT_TRUE(host.testUnitReady().signal);

  Outcome thenNone;
  thenNone.failNextSignals = 1;
  drive.addFault({0xCB, 1, thenNone});
  EXPECT_EQ(host.statusQuery().status, 1);
  EXPECT_FALSE(host.testUnitReady().signal) << "the command after the staged one has no signal";
  EXPECT_TRUE(host.testUnitReady().signal);
  // Two failed by count, one by number and one staged from the status query: 2 + 1 + 1 = 4.
  EXPECT_EQ(host.bus.failedSignalCreations(), 4u);

  // A negative count does not run out; creations fail until it is set back to 0.
  host.bus.failSignalCreations(-1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(host.statusQuery().signal);
  host.bus.failSignalCreations(0);
  EXPECT_TRUE(host.statusQuery().signal);
}

TEST(Faults, DriveVanishesAfterAPage) {
  Host host;
  DriveConfig config;
  // Page 10 itself is still answered with status 1. The drive goes after that answer, so page 11
  // is the first to meet no device.
  config.vanishAfterPage = 10;
  EmulatedDrive& drive = host.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  scsi::ScsiRequest r;
  for (int p = 0; p <= 10; ++p) EXPECT_EQ(writePage(host, r, image, p, checksumOf(image), text4("2KQ9")).status, 1);
  EXPECT_TRUE(drive.vanished());
  EXPECT_EQ(writePage(host, r, image, 11, checksumOf(image), text4("2KQ9")).status, 0x82);
  // The loss is not limited to the download: TEST UNIT READY and INQUIRY find no device either.
  EXPECT_EQ(host.testUnitReady().status, 0x82);
  std::uint8_t data[32];
  EXPECT_EQ(host.run({0x12, 0, 0, 0, 32, 0}, Dir::In, data, 32).status, 0x82);
}

TEST(Faults, VanishAfterAnyStagedCommand) {
  Host host;
  Outcome last;
  // No status is staged, so the query succeeds as usual and the next command is the first to fail.
  last.vanishAfter = true;
  DriveConfig config;
  config.faults.push_back({0xCB, 1, last});
  host.bus.addDrive(config);
  EXPECT_EQ(host.statusQuery().status, 1);
  EXPECT_EQ(host.statusQuery().status, 0x82);
}

TEST(Faults, DownloadStateThatStaysNotComplete) {
  Host host;
  DriveConfig config;
  // The first two full downloads leave a state other than 0 and the old revision. The third takes
  // effect, so one update is counted, not three.
  config.incompleteDownloads = 2;
  EmulatedDrive& drive = host.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  for (int attempt = 0; attempt < 2; ++attempt) {
    downloadAll(host, image);
    EXPECT_NE(host.downloadState(), 0);
    EXPECT_EQ(host.revision(), text4("1000"));
  }
  downloadAll(host, image);
  EXPECT_EQ(host.downloadState(), 0);
  EXPECT_EQ(drive.updatesTakenEffect(), 1);

  Host never;
  DriveConfig stuck;
  // A negative count never reaches zero: after four full downloads the state is still not
  // complete.
  stuck.incompleteDownloads = -1;
  never.bus.addDrive(stuck);
  for (int attempt = 0; attempt < 4; ++attempt) downloadAll(never, image);
  EXPECT_NE(never.downloadState(), 0);
}

TEST(Faults, IdentityAndRevisionThatDifferAfterTheUpdate) {
  Host host;
  DriveConfig config;
  // Differs from the image's own 2KQ9, so the last check can tell whether the revision came from
  // this setting or from the image.
  config.postUpdateRevision = text4("2KQ0");
  config.postUpdateVendor = field<8>("KOLVAX");
  config.postUpdateProduct = field<16>("KV931");
  host.bus.addDrive(config);
  std::uint8_t before[32];
  host.run({0x12, 0, 0, 0, 32, 0}, Dir::In, before, 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(before + 8), 6), "KOLVAR");

  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  downloadAll(host, image);
  std::uint8_t after[32];
  host.run({0x12, 0, 0, 0, 32, 0}, Dir::In, after, 32);
  // INQUIRY data has the vendor in bytes 8 to 15 and the product in 16 to 31, both padded with
  // spaces, hence 8 + 16 = 24 characters.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after + 8), 24), "KOLVAX  KV931           ");
  EXPECT_EQ(host.revision(), text4("2KQ0"));
}

// A staged "status": 1 wins over what the drive would refuse on its own, and the command acts as if
// the drive had let it pass; nothing staged, the refusal stands. Strict mode reports the breach
// either way.
TEST(Faults, AStagedDoneWinsOverTheDrivesOwnRefusal) {
  struct Case {
    const char* what;
    ImageKind kind;
    std::uint8_t opcode;
    std::function<Result(Host&)> send;
    std::function<bool(Host&)> acted;  // the command took effect
  };
  std::uint8_t rev[4] = {};
  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  const Case cases[] = {
      {"a memory read outside the maintenance switch on a 512 KiB drive", ImageKind::Image512K, 0xBC,
       [&](Host& host) {
         // The buffer outlives the single run. Without clearing it, digits left by an earlier run
         // could make a refused read look as if it had acted.
         std::fill(std::begin(rev), std::end(rev), 0);
         return host.readMemory(0x4FFC8, rev, 4);
       },
       [&](Host&) { return rev[0] == '1' && rev[3] == '0'; }},
      {"page 0 without the download preparation", ImageKind::Image256KPrep, 0xF0,
       [&](Host& host) {
         scsi::ScsiRequest r;
         return writePage(host, r, image, 0, checksumOf(image), text4("2KQ9"));
       },
       [](Host& host) { return host.bus.drive(0, 2)->download().pagesReceived() == 1; }},
  };
  for (const Case& c : cases) {
    for (const bool staged : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (staged ? ", done staged" : ", nothing staged"));
      Host host;
      host.bus.setStrict(true);
      DriveConfig config;
      config.kind = c.kind;
      if (staged) {
        Outcome done;
        done.requestStatus = 1;
        config.faults.push_back({c.opcode, 1, done});
      }
      host.bus.addDrive(config);
      const Result r = c.send(host);
      // Left to itself the drive answers CHECK CONDITION, target status 2, with ASC 2Ch, command
      // sequence error.
      EXPECT_EQ(r.status, staged ? 1 : 4);
      EXPECT_EQ(r.targetStatus, staged ? 0 : 2);
      EXPECT_EQ(r.asc, staged ? 0 : 0x2C);
      EXPECT_EQ(c.acted(host), staged);
      EXPECT_EQ(host.bus.violations().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace emulator::testing
