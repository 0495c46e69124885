// What each command answers on the model, by tray and medium state.
#include <gtest/gtest.h>

#include "tests/emulator/host.h"

namespace emulator::testing {
namespace {

// The two flags set the state of the drive; the three bytes are what the three queries have to
// answer for it.
struct MechanismCase {
  bool medium, trayOpen;
  std::uint8_t turAsc;      // 0 = good
  std::uint8_t queryAsc;    // vendor status query
  std::uint8_t doorByte;    // MECHANISM STATUS header byte 1
};

class MechanismStates : public ::testing::TestWithParam<MechanismCase> {};

TEST_P(MechanismStates, TrayAndMediumShowInEveryQuery) {
  const MechanismCase c = GetParam();
  Host host;
  DriveConfig config;
  config.medium = c.medium;
  config.trayOpen = c.trayOpen;
  host.bus.addDrive(config);

  Result tur = host.testUnitReady();
  // A zero code in the table stands for a command that succeeds, which shows as request status 1.
  // Any other code means request status 4, target status 2 (CHECK CONDITION) and that code in the
  // sense data.
  if (c.turAsc == 0) {
    EXPECT_EQ(tur.status, 1);
    EXPECT_EQ(tur.targetStatus, 0);
  } else {
    EXPECT_EQ(tur.status, 4);
    EXPECT_EQ(tur.targetStatus, 2);
    EXPECT_EQ(tur.asc, c.turAsc);
  }

  Result query = host.statusQuery();
  EXPECT_EQ(query.status, c.queryAsc == 0 ? 1 : 4);
  EXPECT_EQ(query.asc, c.queryAsc);

  std::uint8_t header[8];
  // The fill proves that byte 0 was really written as zero and did not just start that way.
  std::fill(std::begin(header), std::end(header), 0xAA);
  Result mech = host.run({0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, Dir::In, header, 8);
  EXPECT_EQ(mech.status, 1);
  EXPECT_EQ(header[1], c.doorByte);
  EXPECT_EQ(header[0], 0);
}

// All four combinations. An open tray hides the medium, so both open rows agree; with the tray
// closed and empty only TEST UNIT READY complains, as the vendor query looks at the tray and not
// at the medium.
INSTANTIATE_TEST_SUITE_P(Model, MechanismStates,
                         ::testing::Values(MechanismCase{false, false, 0x3A, 0, 0x00},
                                           MechanismCase{true, false, 0, 0, 0x00},
                                           MechanismCase{false, true, 0x3A, 0x44, 0x10},
                                           MechanismCase{true, true, 0x3A, 0x44, 0x10}),
                         [](const ::testing::TestParamInfo<MechanismCase>& p) {
                           return std::string(p.param.medium ? "Disc" : "Empty") +
                                  (p.param.trayOpen ? "TrayOpen" : "TrayClosed");
                         });

TEST(DriveCommands, ChangesFromOutsideTakeEffectAtOnce) {
  Host host;
  // The reference from addDrive lets the test change the drive between commands, as a user at the
  // device would.
  EmulatedDrive& drive = host.bus.addDrive({});
  EXPECT_EQ(host.testUnitReady().asc, 0x3A);
  drive.setMedium(true);
  EXPECT_EQ(host.testUnitReady().status, 1);
  drive.setTrayOpen(true);
  // The disc is still in the drive, so 44h comes from the tray alone.
  EXPECT_EQ(host.statusQuery().asc, 0x44);
  drive.setTrayOpen(false);
  drive.setMedium(false);
  EXPECT_EQ(host.statusQuery().status, 1);
  EXPECT_EQ(host.testUnitReady().asc, 0x3A);
}

TEST(DriveCommands, ADriveThatIsNotPresentAnswersAsAnAddressWithoutOne) {
  Host host;
  DriveConfig config;
  config.present = false;
  EmulatedDrive& drive = host.bus.addDrive(config);
  const std::uint64_t before = host.clock.now;
  EXPECT_EQ(host.testUnitReady().status, 0x82);
  EXPECT_TRUE(host.bus.log().back().finishedBeforeReturn);
  EXPECT_EQ(host.clock.now, before) << "no device: at once";
  // The count is kept by opcode. A command that the bus answers for an absent drive must not raise
  // it.
  EXPECT_EQ(drive.occurrences(0x00), 0u) << "nothing reached the drive";

  drive.setPresent(true);  // plugged in
  EXPECT_EQ(host.testUnitReady().asc, 0x3A);
  drive.setPresent(false);  // unplugged again
  EXPECT_EQ(host.statusQuery().status, 0x82);
  // The drive is already unplugged at this point; the single setPresent(true) has to undo both
  // states.
  drive.vanish();
  drive.setPresent(true);  // back, also after it had vanished
  EXPECT_EQ(host.statusQuery().status, 1);
}

TEST(DriveCommands, ARevisionOrIdentityChangedFromOutsideIsWhatTheDriveReports) {
  Host host;
  EmulatedDrive& drive = host.bus.addDrive({});
  drive.setRevision(text4("1100"));
  drive.setVendor(field<8>("KOLVAX"));
  drive.setProduct(field<16>("KV931"));
  // The revision is seen in two ways, by a memory read here and in the INQUIRY data below, and the
  // two have to agree.
  EXPECT_EQ(host.revision(), text4("1100"));
  std::uint8_t data[36] = {};
  ASSERT_EQ(host.run({0x12, 0, 0, 0, 36, 0}, Dir::In, data, 36).status, 1);
  // After 8 header bytes come 8 of vendor, 16 of product and 4 of revision, 28 in all, with the
  // names filled up with spaces.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 28), "KOLVAX  KV931           1100");
}

TEST(DriveCommands, InquiryReturnsIdentityUpToTheAllocation) {
  Host host;
  DriveConfig config;
  // The explicit length of 6 keeps the zero in the middle, and the fill of 0 adds two more, which
  // gives the eight bytes compared below.
  config.vendor = field<8>(std::string_view("KOL\0AR", 6), 0);  // zeros are identity bytes like any other
  host.bus.addDrive(config);

  // Larger than any answer, so that bytes written past the allocation or past the data can be
  // seen.
  std::uint8_t data[64];
  std::fill(std::begin(data), std::end(data), 0xAA);
  ASSERT_EQ(host.run({0x12, 0, 0, 0, 32, 0}, Dir::In, data, 32).status, 1);
  // The low five bits are the peripheral device type; 05h is a CD or DVD device.
  EXPECT_EQ(data[0] & 0x1F, 0x05);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 8), std::string("KOL\0AR\0\0", 8));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 16), 16), "KV930           ");
  EXPECT_EQ(data[32], 0xAA) << "only the allocation length is written";

  // Filled again because the first answer has overwritten the first 32 bytes.
  std::fill(std::begin(data), std::end(data), 0xAA);
  host.run({0x12, 0, 0, 0, 64, 0}, Dir::In, data, 64);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 32), 4), "1000");
  EXPECT_EQ(data[36], 0xAA) << "36 bytes are all there is";
  EXPECT_EQ(host.bus.log().back().dataIn.size(), 36u);
}

TEST(DriveCommands, StandardCommandsWithoutDataAreGood) {
  Host host;
  host.bus.addDrive({});
  EXPECT_EQ(host.run({0x1D, 0x04, 0, 0, 0, 0}).status, 1);
  EXPECT_EQ(host.run({0x1E, 0, 0, 0, 0, 0}).status, 1);
}

TEST(DriveCommands, UnknownOpcodeIsAnIllegalRequest) {
  Host host;
  host.bus.addDrive({});
  // READ CAPACITY, a standard command that the model does not implement. Sense key 5 with 20h is
  // the usual answer to an invalid opcode.
  Result r = host.run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.targetStatus, 2);
  EXPECT_EQ(r.senseKey, 5);
  EXPECT_EQ(r.asc, 0x20);
}

TEST(DriveCommands, AnAddressWithoutADriveEndsAtOnceWithNoDevice) {
  Host host;
  host.bus.addDrive({});
  scsi::ScsiRequest r;
  // The drive is at adapter 0, target 2. The first pair changes only the target and the second
  // only the adapter, so each half of the address has to count.
  for (auto [adapter, target] : {std::pair<int, int>{0, 3}, {1, 2}}) {
    const std::uint64_t before = host.clock.now;
    Result res = host.run(r, {0, 0, 0, 0, 0, 0}, Dir::None, nullptr, 0, 1000, static_cast<std::uint8_t>(adapter),
                          static_cast<std::uint8_t>(target));
    EXPECT_EQ(res.status, 0x82);
    EXPECT_TRUE(host.bus.log().back().finishedBeforeReturn);
    EXPECT_EQ(host.clock.now, before);
  }
}

TEST(DriveCommands, TheReportedAdaptersHoldTheDrives) {
  Host host;
  // The low byte is the number of adapters and the high byte the status, here 1.
  EXPECT_EQ(host.bus.supportInfo(), 0x0101u);
  DriveConfig config;
  config.adapter = 2;
  host.bus.addDrive(config);
  // Adapter 2 needs a count of 3, since adapters are numbered from 0.
  EXPECT_EQ(host.bus.supportInfo(), 0x0103u) << "enough adapters for the drives added";
  scsi::ScsiRequest r;
  EXPECT_EQ(host.run(r, {0x1E, 0, 0, 0, 0, 0}, Dir::None, nullptr, 0, 1000, 2, 2).status, 1);

  // A layer that reports fewer adapters than there are drives: the others are out of reach.
  host.bus.setSupportInfo(1, 2);
  EXPECT_EQ(host.bus.supportInfo(), 0x0102u);
  // The same command as above. With a count of 2 only adapters 0 and 1 remain, so the drive is
  // still configured but answers as no device.
  EXPECT_EQ(host.run(r, {0x1E, 0, 0, 0, 0, 0}, Dir::None, nullptr, 0, 1000, 2, 2).status, 0x82);
  host.bus.setSupportInfo(0, 0);
  EXPECT_EQ(host.bus.supportInfo(), 0u);
}

TEST(DriveCommands, MemoryReadsTheRevisionAndTheDownloadState) {
  Host host;
  DriveConfig config;
  // Mixed case and digits, to show that the four bytes come back unchanged.
  config.revision = text4("1A2b");
  host.bus.addDrive(config);
  EXPECT_EQ(host.revision(), text4("1A2b"));
  EXPECT_NE(host.downloadState(0x91), 0) << "no download yet";
}

TEST(DriveCommands, LargeDrivesAnswerMemoryReadsOnlyInsideTheMaintenanceSwitch) {
  Host host;
  host.bus.setStrict(true);
  DriveConfig config;
  config.kind = ImageKind::Image512K;
  host.bus.addDrive(config);
  // Starts as zeros, so that a refused read which wrote anything would show.
  std::uint8_t rev[4] = {};

  Result outside = host.readMemory(0x4FFC8, rev, 4);
  EXPECT_EQ(outside.targetStatus, 2);
  EXPECT_EQ(rev[0], 0) << "a refused read writes nothing";
  ASSERT_EQ(host.bus.violations().size(), 1u);

  host.maintenance(1);
  EXPECT_EQ(host.revision(), text4("1000"));
  EXPECT_NE(host.downloadState(0x90), 0);
  // Closing the switch has to bring the refusal back; the read after it makes the second
  // violation.
  host.maintenance(0);
  EXPECT_EQ(host.readMemory(0x4FFC8, rev, 4).targetStatus, 2);
  EXPECT_EQ(host.bus.violations().size(), 2u);
}

TEST(DriveCommands, ForeignDriveRefusesEveryVendorCommand) {
  Host host;
  host.bus.setStrict(true);
  std::vector<std::string> seen;
  // Collects the reports as they come, for comparison with the bus's own list in content and order
  // at the end.
  host.bus.setViolationHandler([&](const std::string& text) { seen.push_back(text); });
  DriveConfig config;
  config.foreign = true;
  config.product = field<16>("OTHER");
  host.bus.addDrive(config);

  EXPECT_EQ(host.testUnitReady().asc, 0x3A);
  std::uint8_t header[8];
  EXPECT_EQ(host.run({0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, Dir::In, header, 8).status, 1);
  EXPECT_TRUE(seen.empty()) << "standard commands are fine";

  std::uint8_t rev[4];
  // The four commands run from left to right while the list is built, before the first check. Each
  // has to be refused as an unknown opcode and reported.
  for (Result r : {host.statusQuery(), host.readMemory(0x4FFC8, rev, 4), host.maintenance(1), host.preparation()}) {
    EXPECT_EQ(r.targetStatus, 2);
    EXPECT_EQ(r.senseKey, 5);
    EXPECT_EQ(r.asc, 0x20);
  }
  std::vector<std::uint8_t> image = makeImage(64, "2000");
  scsi::ScsiRequest pr;
  EXPECT_EQ(writePage(host, pr, image, 0, checksumOf(image), text4("2000")).asc, 0x20);
  // Four from the loop and one from the page write.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen, host.bus.violations());
}

TEST(DriveCommands, StrictModeReportsCommandsOfTheWrongForm) {
  Host host;
  host.bus.setStrict(true);
  host.bus.addDrive({});
  // The opcode is a 6-byte command, so the length alone makes the form wrong.
  host.run({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});                    // TEST UNIT READY of 10 bytes
  std::uint8_t rev[4];
  // The command and the buffer are right, but no data direction is given.
  host.run({0xBC, 0, 0, 4, 0xFF, 0xC8, 0, 4, 0, 0, 0, 0}, Dir::None, rev, 4);  // no direction
  host.run({0xCB, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Dir::In);        // right
  // The last command adds nothing, which shows that the correct form is not reported.
  EXPECT_EQ(host.bus.violations().size(), 2u);
}

TEST(DriveCommands, WithoutStrictModeNothingIsReported) {
  Host host;
  int calls = 0;
  host.bus.setViolationHandler([&](const std::string&) { ++calls; });
  DriveConfig config;
  config.kind = ImageKind::Image512K;
  host.bus.addDrive(config);
  std::uint8_t rev[4];
  // Strict mode changes only the reporting: the read outside the maintenance switch is refused
  // either way, and both the handler and the list stay silent.
  EXPECT_EQ(host.readMemory(0x4FFC8, rev, 4).targetStatus, 2) << "the drive behaves the same";
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(host.bus.violations().empty());
}

}  // namespace
}  // namespace emulator::testing
