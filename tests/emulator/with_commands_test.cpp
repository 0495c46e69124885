// The program's own drive commands against the emulated drives: the forms they send are the ones
// the drives take, and the outcomes are the ones the callers rely on.
#include <gtest/gtest.h>

#include "emulator/emulated_bus.h"
#include "platform/headless/headless_platform.h"
#include "scsi/commands.h"
#include "scsi/transport.h"
#include "tests/emulator/host.h"

namespace emulator::testing {
namespace {

// Counts the progress steps that the page writes report, so a test can check their total.
struct NoProgress : scsi::ProgressSink {
  void step() override { ++steps; }
  int steps = 0;
};

// The members build on each other: the platform takes the script, the bus the platform's clock,
// the transport both, and the commands the transport. Members are initialised in the order they
// are declared, so this order has to stay.
struct Program {
  platform::headless::QueueScript script;
  platform::headless::HeadlessPlatform platform{script};
  EmulatedBus bus{platform.clock()};
  scsi::Transport transport{bus, platform};
  scsi::MainCommands main{transport};
  scsi::TransferCommands transfer{transport};
  scsi::UpdateStatus status;
  NoProgress progress;

  Program() { bus.setStrict(true); }

  // The transfer's page writes of a whole image: the number of pages that failed.
  int sendPages(std::vector<std::uint8_t>& image) {
    scsi::PageWriteFields f;
    // The same image bytes that writePage() in host.h puts into its CDB.
    f.p0 = image[0xFFC7];
    f.p1 = image[0xFFCC];
    f.p2 = image[0xFFCD];
    f.checksum = checksumOf(image);
    std::copy_n(image.begin() + 0xFFC8, 4, f.version.begin());
    int failed = 0;
    std::uint8_t page[4096];
    for (std::size_t p = 0; p < image.size() / 4096; ++p) {
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(p * 4096), 4096, page);
      f.page = static_cast<std::uint8_t>(p);
      // Sending goes on after a failed page, so the result is a count, not the place of the first
      // failure.
      if (transfer.pageWrite(0, 2, f, page, status, progress) != 1) ++failed;
    }
    return failed;
  }
};

// The return values differ by command: the checks (unit ready, status query, mechanism status,
// prevent/allow) give 0 for success or the sense code, while inquiry and memoryRead give 1 for
// success and 0 for failure. A drive added with defaults has no medium and a closed tray.
TEST(WithCommands, MainFormsReadTheModelAsTheCallersExpect) {
  Program program;
  EmulatedDrive& drive = program.bus.addDrive({});
  EXPECT_EQ(program.main.testUnitReady(0, 2), scsi::kAscMediumNotPresent);
  EXPECT_EQ(program.main.statusQuery(0, 2), 0);
  EXPECT_EQ(program.main.mechanismStatus(0, 2), 0);
  drive.setTrayOpen(true);
  EXPECT_EQ(program.main.statusQuery(0, 2), scsi::kAscTrayOpen);
  EXPECT_EQ(program.main.mechanismStatus(0, 2), scsi::kAscTrayOpen);
  drive.setTrayOpen(false);
  drive.setMedium(true);
  EXPECT_EQ(program.main.testUnitReady(0, 2), 0);

  std::uint8_t inquiry[32] = {};
  EXPECT_EQ(program.main.inquiry(0, 2, inquiry), 1);
  // The vendor field padded to 8 characters, then the first 6 of the product.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 14), "KOLVAR  KV930 ");
  std::uint8_t rev[4] = {};
  EXPECT_EQ(program.main.memoryRead(0, 2, rev), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rev), 4), "1000");
  EXPECT_EQ(program.main.preventAllowMediumRemoval(0, 2, 0), 0);
  EXPECT_EQ(program.main.inquiry(1, 2, inquiry), 0) << "nothing at adapter 1";
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(program.bus.violations().empty()) << program.bus.violations().front();
}

// Takes each image kind through a whole update: preparation where the kind needs it, pages, state
// read-back, self-test where it applies, and the revision read. The kind code selects what the
// state read-back asks for.
TEST(WithCommands, EachKindDownloadsThroughTheTransferForms) {
  struct Case {
    ImageKind kind;
    std::uint8_t kindCode;
    int pages;
  };
  for (Case c : {Case{ImageKind::Image256K, 240, 64}, Case{ImageKind::Image256KPrep, 187, 64},
                 Case{ImageKind::Image512K, 254, 128}}) {
    SCOPED_TRACE(c.kindCode);
    Program program;
    DriveConfig config;
    config.kind = c.kind;
    config.postUpdateRevision = text4("2KQ9");
    program.bus.addDrive(config);
    std::vector<std::uint8_t> image = makeImage(c.pages, "2KQ9");
    // Must be set before sendPages(), which computes the checksum over the whole image, this byte
    // included.
    image[0xFFCD] = c.kind == ImageKind::Image512K ? 'V' : 'A';

    if (c.kind == ImageKind::Image256KPrep) {
      EXPECT_EQ(program.transfer.downloadPreparation(0, 2, program.status), 1);
    }
    EXPECT_EQ(program.sendPages(image), 0);
    // The total is the same for 64 and for 128 pages, so steps are not simply one per page.
    EXPECT_EQ(program.progress.steps, 95);

    std::uint8_t state[2] = {0xEE, 0xEE};
    // A 512 KiB drive takes memory reads only between maintenance switch on and off; a read
    // outside the pair would show up in violations(). The revision read below needs its own pair,
    // sent there through the main commands.
    if (c.kind == ImageKind::Image512K) program.transfer.maintenanceSwitch(0, 2, 254, 1);
    EXPECT_EQ(program.transfer.memoryRead(0, 2, c.kindCode, state, program.status), 1);
    if (c.kind == ImageKind::Image512K) program.transfer.maintenanceSwitch(0, 2, 254, 0);
    EXPECT_EQ(state[0], 0);
    if (c.kind != ImageKind::Image512K) {
      EXPECT_EQ(program.transfer.sendDiagnostic(0, 2, program.status), 1);
    }

    std::uint8_t rev[4] = {};
    if (c.kind == ImageKind::Image512K) program.main.maintenanceSwitch(0, 2, 254, 1);
    program.main.memoryRead(0, 2, rev);
    if (c.kind == ImageKind::Image512K) program.main.maintenanceSwitch(0, 2, 254, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rev), 4), "2KQ9");
    // All the transfer commands share this status, so 0 here means that none of them reported an
    // error.
    EXPECT_EQ(program.status.value(), 0);
    EXPECT_TRUE(program.bus.violations().empty()) << program.bus.violations().front();
  }
}

// The 64th page write is page 63, the last one. Its answer comes after 51 seconds, by which time
// the program has given up the request, so the page counts as failed. The drive carries on all the
// same: the read-back finds the download complete and the update counted once.
TEST(WithCommands, LastPageAnsweringAfterItsTimeOutIsLetPassAndStillTakesEffect) {
  Program program;
  DriveConfig config;
  Outcome slow;
  slow.delayMs = 51000;
  config.faults.push_back({0xF0, 64, slow});
  EmulatedDrive& drive = program.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  EXPECT_EQ(program.sendPages(image), 1);
  EXPECT_EQ(program.status.value(), scsi::kUpdatePageFailed);
  EXPECT_TRUE(program.bus.log().back().abandoned);

  std::uint8_t state[2] = {0xEE, 0xEE};
  EXPECT_EQ(program.transfer.memoryRead(0, 2, 240, state, program.status), 1);
  EXPECT_EQ(state[0], 0);
  EXPECT_EQ(drive.updatesTakenEffect(), 1);
  EXPECT_TRUE(program.bus.violations().empty()) << program.bus.violations().front();
}

// Page 127 is the last of 128, so all the pages succeed and the drive is gone from the maintenance
// switch on. That switch's result is ignored; the read after it must report the missing device.
TEST(WithCommands, DriveGoneDuringTheReadBackReportsNoDevice) {
  Program program;
  DriveConfig config;
  config.kind = ImageKind::Image512K;
  config.vanishAfterPage = 127;
  program.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(128, "2KQ9");
  EXPECT_EQ(program.sendPages(image), 0);
  program.transfer.maintenanceSwitch(0, 2, 254, 1);
  // With this filler, the zero expected below shows that the buffer was really cleared.
  std::uint8_t state[2] = {0xEE, 0xEE};
  EXPECT_EQ(program.transfer.memoryRead(0, 2, 254, state, program.status), 0);
  EXPECT_EQ(program.status.value(), scsi::kUpdateNoDevice);
  EXPECT_EQ(state[0], 0) << "a failed read leaves only the zeros the buffer was cleared to";
}

TEST(WithCommands, MissingSignalStagedBeforeAPageWrite) {
  Program program;
  DriveConfig config;
  Outcome thenNoSignal;
  thenNoSignal.failNextSignals = 1;
  config.faults.push_back({0xF0, 10, thenNoSignal});  // page 9; page 10 gets no signal
  EmulatedDrive& drive = program.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  // The fields other than the page number keep their defaults and the data is zeros; the download
  // stops at page 10, well before its end, and the first ten writes are still expected to succeed.
  scsi::PageWriteFields f;
  std::uint8_t page[4096] = {};
  for (int p = 0; p <= 10; ++p) {
    f.page = static_cast<std::uint8_t>(p);
    const int ok = program.transfer.pageWrite(0, 2, f, page, program.status, program.progress);
    EXPECT_EQ(ok, p == 10 ? 0 : 1);
  }
  EXPECT_EQ(program.status.value(), scsi::kUpdateNoEvent);
  // Ten, not eleven: the write of page 10 failed for want of a signal and did not reach the drive.
  EXPECT_EQ(drive.occurrences(0xF0), 10u);
}

}  // namespace
}  // namespace emulator::testing
