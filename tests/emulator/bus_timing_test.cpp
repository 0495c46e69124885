// When results reach the record, giving requests up, and the command log.
#include <gtest/gtest.h>

#include "tests/emulator/host.h"

namespace emulator::testing {
namespace {

// Sends MECHANISM STATUS to target 2, where a default DriveConfig puts its drive, and returns
// without waiting. The record keeps plain pointers to the signal and to the 8-byte header, so the
// caller has to hold both until the request completes or is abandoned.
std::unique_ptr<scsi::CompletionSignal> sendMechanismStatus(Host& host, scsi::ScsiRequest& r, std::uint8_t* header) {
  auto signal = host.bus.createSignal();
  // Clears the results of an earlier execution, so that a status of 0 means not finished yet.
  r = {};
  r.command = scsi::kCommandExecute;
  r.target = 2;
  r.flags = scsi::kFlagNotify | scsi::kFlagDataIn;
  r.buffer = header;
  r.length = 8;
  r.senseLength = scsi::kSenseLength;
  r.cdbLength = 12;
  r.cdb[0] = 0xBD;
  // Allocation length in the command, equal to the buffer length above.
  r.cdb[9] = 8;
  r.signal = signal.get();
  r.timeoutMs = 2000;
  host.bus.send(r);
  return signal;
}

TEST(BusTiming, WaitSleepsUntilTheCompletionAndNoLonger) {
  Host host;
  DriveConfig config;
  config.latencyMs = 40;
  config.trayOpen = true;
  host.bus.addDrive(config);
  scsi::ScsiRequest r;
  std::uint8_t header[8] = {};
  auto signal = sendMechanismStatus(host, r, header);
  EXPECT_EQ(r.status, 0) << "still running when send returns";
  const std::uint64_t start = host.clock.now;
  // The answer is due at 40 ms. This wait uses up 30 of them on the fake clock and the next one
  // only the remaining 10 of its 1000, which gives the 40 checked below.
  EXPECT_FALSE(signal->wait(30));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(header[1], 0) << "nothing delivered before the completion";
  EXPECT_TRUE(signal->wait(1000));
  EXPECT_EQ(host.clock.now - start, 40u);
  EXPECT_EQ(r.status, 1);
  // The open tray shows as 10h in byte 1, so a delivered header differs from the zeros it started
  // with.
  EXPECT_EQ(header[1], 0x10);
  EXPECT_EQ(host.bus.log().back().waitMs, 30u) << "the first wait is the caller's time-out";
}

TEST(BusTiming, FinishBeforeReturnCompletesInsideSend) {
  Host host;
  DriveConfig config;
  config.finishBeforeReturn = true;
  config.trayOpen = true;
  host.bus.addDrive(config);
  scsi::ScsiRequest r;
  std::uint8_t header[8] = {};
  // Taken before the send, because here the whole command runs inside it.
  const std::uint64_t start = host.clock.now;
  auto signal = sendMechanismStatus(host, r, header);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(header[1], 0x10);
  EXPECT_TRUE(signal->wait(2000)) << "already signalled";
  EXPECT_EQ(host.clock.now, start);
  EXPECT_TRUE(host.bus.log().back().finishedBeforeReturn);
}

TEST(BusTiming, LateCompletionAfterAbandonNeverTouchesTheRecord) {
  Host host;
  DriveConfig config;
  config.trayOpen = true;
  Outcome late;
  late.delayMs = 3000;
  // An error code that would appear in sense byte 12 if the late answer were written to the record
  // after all.
  late.asc = 0x44;
  // Opcode, occurrence and outcome: only the first BDh is late, so the second execution further
  // down gets the normal answer.
  config.faults.push_back({0xBD, 1, late});
  host.bus.addDrive(config);
  scsi::ScsiRequest r;
  std::uint8_t header[8];
  // A fill other than zero makes any write visible, even one of zero bytes.
  std::fill(std::begin(header), std::end(header), 0xAA);
  {
    auto signal = sendMechanismStatus(host, r, header);
    EXPECT_FALSE(signal->wait(2000));
    // Has to come before the signal goes out of scope; closing the signal of a running request
    // counts as a violation in strict mode.
    host.bus.abandon(r);
    // This wait runs from 2000 to 7000 ms, past the 3000 ms at which the answer would have come.
    EXPECT_FALSE(signal->wait(5000)) << "a request given up never ends on its signal";
  }
  host.clock.now += 10000;
  // Later traffic on other records, and on the same record's next execution, finds no leftovers.
  EXPECT_EQ(host.testUnitReady().asc, 0x3A);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.targetStatus, 0);
  EXPECT_EQ(r.sense[12], 0);
  for (std::uint8_t b : header) EXPECT_EQ(b, 0xAA);

  std::uint8_t again[8] = {};
  auto signal = sendMechanismStatus(host, r, again);
  EXPECT_TRUE(signal->wait(2000));
  EXPECT_EQ(r.status, 1) << "the second execution is judged by itself";
  EXPECT_EQ(again[1], 0x10);
  EXPECT_TRUE(host.bus.log()[0].abandoned);
  // The time stays unset, which tells an abandoned request from one delivered at time 0.
  EXPECT_FALSE(host.bus.log()[0].deliveredMs);
}

TEST(BusTiming, APageAcceptedLateStillCountsForTheDrive) {
  Host host;
  DriveConfig config;
  Outcome slow;
  slow.delayMs = 60000;
  // The pages are numbered from 0, so the 64th F0h is page 63, the last one. Its answer after 60 s
  // misses the 50 s wait, yet the drive has taken the data and completes the update.
  config.faults.push_back({0xF0, 64, slow});
  EmulatedDrive& drive = host.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  EXPECT_EQ(downloadAll(host, image), 1) << "the last page times out at 50 s";
  EXPECT_EQ(host.bus.log().back().waitMs, 50000u);
  EXPECT_EQ(drive.updatesTakenEffect(), 1);
  EXPECT_EQ(host.downloadState(), 0);
}

TEST(BusTiming, SignalClosedWithoutGivingUpIsAViolationAndDeliversNothing) {
  Host host;
  host.bus.setStrict(true);
  host.bus.addDrive({});
  scsi::ScsiRequest r;
  std::uint8_t header[8] = {};
  // The returned signal is destroyed at once while the request is still running.
  sendMechanismStatus(host, r, header).reset();
  host.clock.now += 100;
  // After the time has passed, another command gives an answer still due its chance to arrive; the
  // status must remain 0.
  host.testUnitReady();
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(host.bus.violations().size(), 1u);
  EXPECT_NE(host.bus.violations()[0].find("signal closed"), std::string::npos);
}

TEST(BusTiming, RecordSentAgainWhileRunningIsAViolation) {
  Host host;
  host.bus.setStrict(true);
  host.bus.addDrive({});
  scsi::ScsiRequest r;
  std::uint8_t first[8] = {}, second[8] = {};
  // Both signals stay open to the end of the test, so the one violation counted is the reuse of
  // the record.
  auto s1 = sendMechanismStatus(host, r, first);
  auto s2 = sendMechanismStatus(host, r, second);
  EXPECT_FALSE(s1->wait(100)) << "the earlier request was dropped";
  EXPECT_TRUE(s2->wait(100));
  EXPECT_EQ(host.bus.violations().size(), 1u);
}

TEST(BusTiming, SignalOutlivingTheBusIsHarmless) {
  // Declared outside the block, as the clock is, so that the signal is still there when the bus is
  // gone. Its wait must then end with false without reaching for the bus.
  std::unique_ptr<scsi::CompletionSignal> signal;
  FakeClock clock;
  {
    EmulatedBus bus(clock);
    signal = bus.createSignal();
  }
  EXPECT_FALSE(signal->wait(10));
}

TEST(CommandLog, RecordsEveryCommandWithSumsAndTimes) {
  Host host;
  DriveConfig config;
  config.latencyMs = 7;
  host.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  scsi::ScsiRequest r;
  const std::uint64_t start = host.clock.now;
  // The checksum BEEFh need not match the image: the log has to show what was sent, low byte first
  // in bytes 6 and 7.
  writePage(host, r, image, 3, 0xBEEF, text4("2KQ9"));
  std::array<std::uint8_t, 4> rev = host.revision();

  ASSERT_EQ(host.bus.log().size(), 2u);
  const CommandRecord& page = host.bus.log()[0];
  std::uint32_t sum = 0;
  // Page 3 starts at byte 12288. The sum can reach 4096 * 255 = 1044480, more than 16 bits hold.
  for (int i = 0; i < 4096; ++i) sum += image[3 * 4096 + static_cast<std::size_t>(i)];
  EXPECT_EQ(page.dataOutSum, sum);
  EXPECT_EQ(page.cdb.size(), 12u);
  EXPECT_EQ(page.cdb[4], 3);
  EXPECT_EQ(page.cdb[6], 0xEF);
  EXPECT_EQ(page.cdb[7], 0xBE);
  EXPECT_EQ(page.flags, scsi::kFlagNotify | scsi::kFlagDataOut);
  EXPECT_EQ(page.length, 4096u);
  EXPECT_EQ(page.timeoutMs, 2000u);
  EXPECT_EQ(page.waitMs, 2000u);
  EXPECT_EQ(page.requestStatus, 1);
  EXPECT_EQ(page.startMs, start);
  EXPECT_EQ(page.dueMs, start + 7);
  EXPECT_EQ(page.deliveredMs, start + 7);
  EXPECT_TRUE(page.dataIn.empty());

  const CommandRecord& read = host.bus.log()[1];
  // The page write took its 7 ms of latency on the fake clock, so the read begins exactly when it
  // was delivered.
  EXPECT_EQ(read.startMs, start + 7);
  EXPECT_EQ(read.dataIn, std::vector<std::uint8_t>(rev.begin(), rev.end()));
  EXPECT_EQ(read.dataOutSum, 0u);

  host.testUnitReady();
  EXPECT_EQ(host.bus.log().back().asc, 0x3A);
  EXPECT_EQ(host.bus.log().back().targetStatus, 2);
}

TEST(CommandLog, KeepsTheMostRecentRecordsAndCountsEveryCommand) {
  Host host;
  host.bus.addDrive({});
  const std::size_t sent = EmulatedBus::kLogCapacity + 10;
  for (std::size_t i = 0; i < sent; ++i) host.testUnitReady();
  EXPECT_EQ(host.bus.log().size(), EmulatedBus::kLogCapacity) << "a long run's log stays bounded";
  EXPECT_EQ(host.bus.commandsSent(), sent);

  host.bus.setLogCapacity(2);
  host.statusQuery();
  // Of the many earlier records only the last TEST UNIT READY is left beside the new query.
  ASSERT_EQ(host.bus.log().size(), 2u);
  EXPECT_EQ(host.bus.log()[0].cdb[0], 0x00) << "oldest first";
  EXPECT_EQ(host.bus.log()[1].cdb[0], 0xCB);

  host.bus.setLogCapacity(0);
  host.testUnitReady();
  EXPECT_TRUE(host.bus.log().empty());
  // The status query and the last TEST UNIT READY make the two; the count goes on even with no log
  // kept.
  EXPECT_EQ(host.bus.commandsSent(), sent + 2);
}

TEST(CommandLog, ARequestWhoseRecordWasLetGoStillCompletesAndTouchesNoOtherRecord) {
  Host host;
  DriveConfig config;
  config.trayOpen = true;
  Outcome slow;
  slow.delayMs = 500;
  config.faults.push_back({0xBD, 1, slow});
  host.bus.addDrive(config);
  host.bus.setLogCapacity(1);
  scsi::ScsiRequest r;
  std::uint8_t header[8] = {};
  auto signal = sendMechanismStatus(host, r, header);
  host.testUnitReady();  // its record pushes the slow request's record out of the log
  ASSERT_EQ(host.bus.log().size(), 1u);
  // A copy, not a reference: it has to keep the values from before the slow request completes.
  const CommandRecord unit = host.bus.log()[0];
  EXPECT_TRUE(signal->wait(2000));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(header[1], 0x10);
  ASSERT_EQ(host.bus.log().size(), 1u);
  // A completion filed by position instead of by request would overwrite the record that took the
  // slow one's place.
  EXPECT_EQ(host.bus.log()[0].deliveredMs, unit.deliveredMs);
  EXPECT_EQ(host.bus.log()[0].waitMs, unit.waitMs);
}

}  // namespace
}  // namespace emulator::testing
