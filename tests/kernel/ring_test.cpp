// The handler's view of the command ring, against a ring laid out with the kernel's own structures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/kernel/ring_layout.h"
#include "vm/handler/tcmu_ring.h"

namespace {

// Lets ring_layout play the kernel and vm::TcmuRing the handler, both working on one block of
// memory. A test lays out the mailbox with init, adds entries, fetches them through the handler's
// view and completes them, then reads the result back with the kernel's structures. Offsets on
// which the two sides disagree therefore show up as wrong fields. Data segments are plain offsets
// into the same block, which the tests fill or inspect directly.
constexpr unsigned kRingOffset = 128;
// Room for the ring from 128, the CDBs at 4000 and data at 8192 and 16384, without overlap.
constexpr std::size_t kMapSize = 64 * 1024;

struct Ring : ::testing::Test {
  std::vector<std::uint8_t> map = std::vector<std::uint8_t>(kMapSize, 0);
  void* base() { return map.data(); }

  void init(unsigned ringSize, unsigned short flags = 0) { ring_init(base(), kRingOffset, ringSize, flags); }

  // Commands added with the default offset share one place for their CDB, so a later one
  // overwrites the earlier. That does no harm while the CDBs are equal; commands that wait
  // together with different CDBs need offsets of their own.
  unsigned add(unsigned short id, std::vector<std::uint8_t> cdb, std::vector<vm::Segment> segments,
               unsigned cdbOffset = 4000) {
    // The C interface takes offsets and lengths as two parallel arrays.
    std::vector<unsigned long> offsets, lengths;
    for (const auto& s : segments) {
      offsets.push_back(s.offset);
      lengths.push_back(s.length);
    }
    return ring_add_command(base(), id, cdbOffset, cdb.data(), static_cast<unsigned>(cdb.size()), offsets.data(),
                            lengths.data(), static_cast<unsigned>(segments.size()));
  }

  ring_response response(unsigned entry) {
    ring_response r{};
    ring_read_response(base(), entry, &r);
    return r;
  }
};

TEST_F(Ring, ReadsACommandAsTheKernelLaysItOut) {
  init(1024);
  // A 12-byte vendor CDB of group 7: the kernel passes the group's 10 bytes, whatever follows.
  add(7, {0xF0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE}, {{8192, 100}, {16384, 50}});
  std::memset(map.data() + 8192, 0xA1, 100);
  std::memset(map.data() + 16384, 0xB2, 50);

  // Created with a command already waiting, which the first fetch must still find.
  vm::TcmuRing ring(map.data(), map.size());
  ASSERT_TRUE(ring.usable());
  std::vector<vm::RingCommand> commands;
  std::vector<vm::TaskManagement> notices;
  ring.fetch(commands, notices);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(notices.empty());
  const auto& c = commands[0];
  EXPECT_EQ(c.id, 7);
  EXPECT_EQ(c.cdbBytes, 10);
  EXPECT_EQ(c.cdb[9], 8);
  EXPECT_EQ(c.cdb[10], 0) << "bytes the kernel did not pass must not be read from the ring";
  EXPECT_EQ(c.dataLength(), 150u);

  const auto out = ring.dataOut(c);
  ASSERT_EQ(out.size(), 150u);
  // Byte 99 is the last of the first segment and byte 100 the first of the second, so the parts
  // are joined in order without a gap.
  EXPECT_EQ(out[99], 0xA1);
  EXPECT_EQ(out[100], 0xB2);

  // Fetched once only.
  commands.clear();
  ring.fetch(commands, notices);
  EXPECT_TRUE(commands.empty());
}

TEST_F(Ring, ALaterCommandCompletesFirstIntoTheOldestEntry) {
  init(1024, ring_flag_out_of_order());
  const unsigned first = add(1, {0x00, 0, 0, 0, 0, 0}, {});
  const unsigned second = add(2, {0x00, 0, 0, 0, 0, 0}, {});
  vm::TcmuRing ring(map.data(), map.size());
  ASSERT_TRUE(ring.completesOutOfOrder());
  std::vector<vm::RingCommand> commands;
  std::vector<vm::TaskManagement> notices;
  ring.fetch(commands, notices);
  ASSERT_EQ(commands.size(), 2u);

  // Fixed-format sense of 18 bytes: key 2, not ready, and code 3Ah, medium not present.
  const std::uint8_t sense[18] = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0, 0, 0, 0, 0};
  // Completes the second command while the first is still open. The result goes into the entry at
  // the tail, which held command 1, and the tail moves on by one entry.
  ring.complete(commands[1], 2, {}, sense, sizeof sense);
  auto r = response(first);
  EXPECT_EQ(r.id, 2) << "the completion names the command it is for";
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.sense[12], 0x3A);
  EXPECT_EQ(ring_tail(base()), second);

  ring.complete(commands[0], 0, {}, nullptr, 0);
  r = response(second);
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.sense[12], 0) << "no stale sense in a good completion";
  // Equal head and tail mean that both entries have been given back.
  EXPECT_EQ(ring_tail(base()), ring_head(base()));
}

TEST_F(Ring, DataInIsSpreadOverTheSegmentsAndItsLengthReported) {
  init(1024, ring_flag_read_length());
  // Two segments of 8 bytes take 16 of the 20 bytes offered below; the last four have no place.
  const unsigned entry = add(3, {0x12, 0, 0, 0, 36, 0}, {{8192, 8}, {16384, 8}});
  vm::TcmuRing ring(map.data(), map.size());
  std::vector<vm::RingCommand> commands;
  std::vector<vm::TaskManagement> notices;
  ring.fetch(commands, notices);
  ASSERT_EQ(commands.size(), 1u);

  std::vector<std::uint8_t> data(20);
  // Values start at 1, so a zero in the map means that nothing was written there.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  ring.complete(commands[0], 0, data, nullptr, 0);
  EXPECT_EQ(map[8192 + 7], 8);
  EXPECT_EQ(map[16384], 9);
  EXPECT_EQ(map[16384 + 7], 16);
  EXPECT_EQ(map[16384 + 8], 0) << "nothing past the segments";
  const auto r = response(entry);
  EXPECT_TRUE(r.user_flags & ring_user_flag_read_length());
  // Reports what was stored, 16, and neither the 20 bytes offered nor the 36 the CDB asks for.
  EXPECT_EQ(r.read_length, 16u);
}

TEST_F(Ring, PaddingAndAbortNoticesAreSteppedOver) {
  init(256, ring_flag_out_of_order());
  vm::TcmuRing ring(map.data(), map.size());
  std::vector<vm::RingCommand> commands;
  std::vector<vm::TaskManagement> notices;
  // One command in and out, so that the next one sits near the end of the ring.
  add(1, {0x00, 0, 0, 0, 0, 0}, {});
  ring.fetch(commands, notices);
  // Frees the start of the ring, where the abort notice is placed after the wrap.
  ring.complete(commands[0], 0, {}, nullptr, 0);
  // Leaves only what the next fetch delivers to be counted.
  commands.clear();

  const unsigned held = add(2, {0x00, 0, 0, 0, 0, 0}, {});
  ring_add_pad(base());
  const unsigned short aborted[] = {2};
  ring_add_abort(base(), aborted, 1);
  // One fetch has to go from the command over the padding and round the end to the notice.
  ring.fetch(commands, notices);
  ASSERT_EQ(commands.size(), 1u);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].type, 1);
  EXPECT_EQ(notices[0].ids, std::vector<std::uint16_t>{2});

  // Status 40h is TASK ABORTED. A command named in an abort notice still needs its completion, or
  // the tail could not pass its entry.
  ring.complete(commands[0], 0x40, {}, nullptr, 0);
  EXPECT_EQ(response(held).id, 2);
  EXPECT_EQ(ring_tail(base()), ring_head(base())) << "the tail passes the padding and the notice";
}

TEST_F(Ring, AMailboxOfAnotherVersionIsNotUsed) {
  init(1024);
  // Overwrites the version that init wrote; the rest of the mailbox stays valid, so the version
  // alone must cause the rejection.
  map[0] = 1;  // version
  vm::TcmuRing ring(map.data(), map.size());
  EXPECT_FALSE(ring.usable());
}

}  // namespace
