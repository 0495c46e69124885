// What the handler answers for one emulated drive: the kernel's scan, commands outside the drive
// family, the drive's outcomes as SCSI statuses, and the page write the target stack cuts short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/handler/drive_server.h"

namespace {

// Feeds CDBs to a DriveServer placed in front of an EmulatedDrive and checks status, sense and
// data of the answers. The drive reports breaches of its protocol through a callback, which most
// tests collect in a list, and it counts the commands that reach it. Before startServing the
// server answers without the drive; after it, commands go through to the drive, so tests of the
// drive's behaviour call it first. This base configuration has a medium in the drive, and tests
// alter their copy.
emulator::DriveConfig config() {
  emulator::DriveConfig c;
  c.medium = true;
  return c;
}

struct Server : ::testing::Test {
  // Declared before the drive, whose callback appends to it, so it is built first and destroyed
  // last.
  std::vector<std::string> violations;
  emulator::EmulatedDrive drive{config(), [this](const std::string& t) { violations.push_back(t); }};
  vm::DriveServer server{drive};

  // Takes the transfer length before the outgoing data, the reverse of answer(), so that commands
  // without data can leave both out.
  vm::Answer send(std::vector<std::uint8_t> cdb, std::size_t length = 0, std::vector<std::uint8_t> out = {}) {
    return server.answer(cdb.data(), static_cast<std::uint8_t>(cdb.size()), out, length);
  }
};

TEST_F(Server, TheKernelsScanLeavesNoTraceOnTheDrive) {
  // 96 bytes are allowed but 36 come back: the answer has its own length and is not padded. Once
  // serving, an allocation of 32 yields 32 bytes.
  const auto inquiry = send({0x12, 0, 0, 0, 96, 0}, 96);
  EXPECT_EQ(inquiry.status, vm::kStatusGood);
  ASSERT_EQ(inquiry.data.size(), 36u);
  EXPECT_EQ(inquiry.data[0], 0x05);
  EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 21), "KOLVAR  KV930");
  EXPECT_EQ(send({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 8, 0}, 8).status, vm::kStatusCheckCondition);
  EXPECT_EQ(drive.occurrences(0x12), 0u);

  server.startServing();
  EXPECT_EQ(send({0x12, 0, 0, 0, 32, 0}, 32).data.size(), 32u);
  EXPECT_EQ(drive.occurrences(0x12), 1u);
}

TEST_F(Server, CommandsOutsideTheFamilyAreIllegalRequests) {
  server.startServing();
  struct Case {
    std::vector<std::uint8_t> cdb;
    std::uint8_t asc;
  };
  const Case cases[] = {
      {{0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 8, 0}, 0x20},  // MODE SENSE
      {{0x46, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 0x20},     // GET CONFIGURATION
      {{0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0}, 0x20},  // GET EVENT STATUS NOTIFICATION
      {{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x20},     // READ CAPACITY
      {{0x12, 1, 0x00, 0, 255, 0}, 0x24},            // INQUIRY for vital product data
  };
  for (const auto& c : cases) {
    const auto a = send(c.cdb, 8);
    // The cast prints the opcode as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(a.status, vm::kStatusCheckCondition) << int{c.cdb[0]};
    ASSERT_EQ(a.sense.size(), 18u);
    // In fixed-format sense, byte 2 holds the key, 5 for an illegal request, and byte 12 the
    // additional code: 20h for an unknown opcode, 24h for a bad field in the CDB.
    EXPECT_EQ(a.sense[2], 0x05);
    EXPECT_EQ(a.sense[12], c.asc) << int{c.cdb[0]};
  }
  EXPECT_TRUE(violations.empty());
}

TEST(ServerOutcomes, TheDrivesOutcomesBecomeTargetStatuses) {
  auto c = config();
  // Each rule applies to the n-th command with opcode 0x00, so the calls of next() below must keep
  // the order of the rules.
  auto rule = [](std::uint32_t n, emulator::Outcome o) { return emulator::FaultRule{0x00, n, o}; };
  emulator::Outcome notReady;
  notReady.asc = 0x04;
  notReady.senseKey = 0x02;
  emulator::Outcome gone;
  gone.requestStatus = 0x82;
  emulator::Outcome error;
  error.requestStatus = 4;
  emulator::Outcome hangs;
  hangs.neverCompletes = true;
  emulator::Outcome slow;
  slow.delayMs = 3000;
  c.faults = {rule(1, notReady), rule(2, gone), rule(3, error), rule(4, hangs), rule(5, slow)};
  emulator::EmulatedDrive drive(c, [](const std::string&) {});
  vm::DriveServer server(drive);
  server.startServing();
  // Six zero bytes are a TEST UNIT READY.
  const std::uint8_t tur[6] = {};
  auto next = [&] { return server.answer(tur, 6, {}, 0); };

  auto a = next();
  EXPECT_EQ(a.status, vm::kStatusCheckCondition);
  EXPECT_EQ(a.sense[2], 0x02);
  EXPECT_EQ(a.sense[12], 0x04);
  a = next();
  EXPECT_EQ(a.status, vm::kStatusCheckCondition);
  EXPECT_EQ(a.sense[12], 0x25) << "a drive that is gone: no such logical unit";
  a = next();
  EXPECT_EQ(a.status, vm::kStatusReservationConflict) << "an error without sense is no success";
  EXPECT_TRUE(a.sense.empty());
  EXPECT_TRUE(next().neverCompletes);
  EXPECT_EQ(next().delayMs, 3000u);
  // The sixth command has no rule and shows that the earlier faults leave nothing behind.
  a = next();
  EXPECT_EQ(a.status, vm::kStatusGood);
}

// A download through the target stack, whose page-write CDBs arrive with 10 of their 12 bytes.
TEST(ServerDownload, ThePageWriteGetsBackTheVersionTheTargetStackCutOff) {
  std::vector<std::uint8_t> image(64 * 4096, 0);
  const std::uint8_t version[4] = {'2', 'K', 'Q', '9'};
  std::copy(version, version + 4, image.begin() + 0xFFC8);
  std::uint32_t sum = 0;
  // Only the four version bytes are not zero: 50 + 75 + 81 + 57 = 263, or 0107h.
  for (auto b : image) sum += b;

  auto download = [&](bool restore) {
    auto c = config();
    c.medium = false;
    std::vector<std::string> violations;
    emulator::EmulatedDrive drive(c, [&](const std::string& t) { violations.push_back(t); });
    vm::DriveServer server(drive);
    if (restore) server.setVersionTail({'Q', '9'});
    server.startServing();
    for (int page = 0; page < 64; ++page) {
      // Byte 4 is the page, bytes 6 and 7 the sum with its low byte first, here 07 01, and the
      // last two are the first half of the version.
      const std::uint8_t cdb[10] = {0xF0, 0, 0, 0, static_cast<std::uint8_t>(page), 0,
                                    static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8), '2', 'K'};
      std::vector<std::uint8_t> data(image.begin() + page * 4096, image.begin() + (page + 1) * 4096);
      // Holds in both runs: a page write is answered as good even when the download will not take
      // effect, so the difference shows only in the values returned below.
      EXPECT_EQ(server.answer(cdb, 10, data, data.size()).status, vm::kStatusGood);
    }
    // Both values are copied out because the drive and the list end with this call.
    return std::make_pair(drive.updatesTakenEffect(), violations);
  };

  const auto [restored, clean] = download(true);
  EXPECT_EQ(restored, 1);
  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(clean.empty()) << clean.front();
  const auto [cut, complaints] = download(false);
  EXPECT_EQ(cut, 0) << "without the two bytes the drive must not take the download";
  EXPECT_FALSE(complaints.empty());
}

}  // namespace
