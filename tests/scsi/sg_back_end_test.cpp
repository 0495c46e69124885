// The SCSI generic back end against a fake kernel and a fake /sys.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>

#include "scsi/sg/sg_outcome.h"
#include "scsi/sg/sg_pass_through.h"
#include "tests/scsi/fake_kernel.h"
#include "tests/scsi/scsi_rig.h"

namespace scsi::fakes {
namespace {

using sg::SgPassThrough;

// Time stands still on this clock and a sleep returns at once; the time that passes in these tests
// is the fake kernel's own. The idle count is the trace a wait leaves here, and tests read it to
// see that windows could paint meanwhile.
class IdleCountingClock : public platform::Clock {
 public:
  std::uint64_t nowMs() const override { return 0; }
  void sleep(std::uint32_t) override {}
  void idle() override { ++idles; }
  bool isVirtual() const override { return true; }
  int idles = 0;
};

constexpr std::uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
// Byte 4 is the allocation length: 0x20 asks for 32 bytes, the size of the identity buffers used
// below.
constexpr std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 0x20, 0};

// One request as the transport fills it, with a signal from the back end.
struct Request {
  ScsiRequest record;
  std::unique_ptr<CompletionSignal> signal;

  // Copies cdbLength bytes from cdb, so the array must be at least that long. The record only
  // borrows the signal and the data buffer: the signal belongs to this object, the buffer to the
  // caller, and both must stay in place until the request has ended or been abandoned.
  Request(SgPassThrough& bus, std::uint8_t adapter, std::uint8_t target, const std::uint8_t* cdb,
          std::uint8_t cdbLength, std::uint8_t* buffer = nullptr, std::uint32_t length = 0,
          std::uint8_t flags = kFlagNotify, std::uint32_t timeoutMs = 1000) {
    signal = bus.createSignal();
    record.command = kCommandExecute;
    record.adapter = adapter;
    record.target = target;
    record.flags = flags;
    record.buffer = buffer;
    record.length = length;
    record.senseLength = kSenseLength;
    record.cdbLength = cdbLength;
    std::copy_n(cdb, cdbLength, record.cdb);
    record.signal = signal.get();
    record.timeoutMs = timeoutMs;
  }
  // Sends and waits as the transport does; false on time-out (then abandoned).
  bool run(SgPassThrough& bus) {
    bus.send(record);
    // A request to an empty address or one the driver refuses ends inside send, so there is
    // nothing left to wait for.
    if (record.status != kStatusPending) return true;
    if (signal->wait(record.timeoutMs)) return true;
    // Giving up has to be told to the back end: the driver may still hold the request, while the
    // caller is about to reuse or destroy the record, its signal and its buffer. The status stays
    // pending, which is how a time-out differs from a failure.
    bus.abandon(record);
    return false;
  }
};

struct SgRig {
  FakeKernel kernel;
  IdleCountingClock clock;
  std::ostringstream err;
  SgPassThrough bus{clock, kernel, err};

  // The host and the node are added after bus has been constructed. That works because the device
  // map is built on first use, not in the constructor, and it lets a test still change the node's
  // errors, group or type before the first scan sees them.
  SgRig() {
    kernel.addHost(0);
    kernel.addGeneric(0, "0:0:2:0");
  }
  // Each message ends in one newline, so the number of newlines is the number of messages, however
  // long their text.
  int errLines() const {
    const std::string text = err.str();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

// Builds 18 bytes of fixed-format sense data for a current error (0x70). Byte 7 counts the bytes
// that follow it, 18 - 8 = 10; the key sits in byte 2, the additional sense code and its qualifier
// in bytes 12 and 13.
std::vector<std::uint8_t> fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0) {
  std::vector<std::uint8_t> s(18, 0);
  s[0] = 0x70;
  s[2] = key;
  s[7] = 10;
  s[12] = asc;
  s[13] = ascq;
  return s;
}

// Renders the map as text such as "0/2 /dev/sg0", adapter before target, in the order the back end
// lists its devices. The first call on a bus also sets off its scan; later ones show the map as it
// was last built.
std::vector<std::string> mappedDevices(SgPassThrough& bus) {
  std::vector<std::string> mapped;
  for (const sg::SgDevice& d : bus.devices().devices()) {
    mapped.push_back(std::to_string(d.adapter) + "/" + std::to_string(d.target) + " " + d.node);
  }
  return mapped;
}

// The adapters are the buses that carry a CD-type device the scan can ask, in ascending host and
// channel order: hosts with only disks, or nothing, do not use up the four.
TEST(SgDeviceMap, AdaptersAreTheBusesCarryingCdTypeDevicesInHostAndChannelOrder) {
  struct Node {
    int sg;
    const char* hctl;
    int type;  // -1: /sys shows none
  };
  struct Case {
    const char* name;
    std::vector<int> hosts;
    std::vector<Node> nodes;
    std::vector<std::string> mapped;  // adapter/target node
    std::vector<std::string> says;    // one line each on standard error
    // Nodes that /sys alone rules out: disks, an id above 6, a logical unit other than 0. They
    // must be passed over without even an attempt to open them.
    std::vector<int> neverOpened;
    // Buses beyond the four are counted too: the third case expects 5 here although only four are
    // mapped.
    std::uint32_t buses;  // the support query's count of adapters
  };
  // In the first case hosts 0 and 3 carry only disks and hosts 1, 4 and 5 nothing, so host 2
  // becomes adapter 0 and host 6 adapter 1; 6:0:3:0 is therefore 1/3. Device types 4 (write-once)
  // and 5 (CD-ROM) both count as CD-type, type 0 (disk) does not. In the third case the two
  // channels of host 0 are two buses and take adapters 0 and 1.
  const Case cases[] = {
      {"SATA ports, then a SCSI card",
       {0, 1, 2, 3, 4, 5, 6},
       {{0, "0:0:0:0", 0}, {1, "2:0:0:0", 5}, {2, "3:0:0:0", 0}, {3, "6:0:3:0", 5}, {4, "6:0:5:0", 4},
        {5, "6:0:8:0", 5}, {6, "6:0:9:0", 0}},
       {"0/0 /dev/sg1", "1/3 /dev/sg3", "1/5 /dev/sg4"},
       {"updater: /dev/sg5 (6:0:8:0) cannot be offered: its SCSI id is 8, and the scan asks ids 0 to 6 only\n"},
       {0, 2, 5, 6},
       2},
      {"a USB bridge after four SATA disks",
       {0, 1, 2, 3, 4},
       {{0, "0:0:0:0", 0}, {1, "1:0:0:0", 0}, {2, "2:0:0:0", 0}, {3, "3:0:0:0", 0}, {4, "4:0:0:0", 5},
        {5, "4:0:0:1", 5}},
       {"0/0 /dev/sg4"},
       {"updater: /dev/sg5 (4:0:0:1) cannot be offered: its logical unit is 1, and drives are asked at "
        "logical unit 0 only\n"},
       {0, 1, 2, 3, 5},
       1},
      {"two channels, then a fifth bus",
       {0, 1, 2, 3},
       {{0, "0:0:1:0", -1}, {1, "0:1:2:0", 5}, {2, "1:0:0:0", 5}, {3, "2:0:4:0", 5}, {4, "3:0:6:0", 5}},
       {"0/1 /dev/sg0", "1/2 /dev/sg1", "2/0 /dev/sg2", "3/4 /dev/sg3"},
       {"updater: /dev/sg4 (3:0:6:0) cannot be offered: its bus (host 3, channel 0) comes after four others "
        "with CD-type devices, and the scan asks four (SCSI Port0 to Port3)\n"},
       {},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKernel kernel;
    for (int host : c.hosts) kernel.addHost(host);
    for (const Node& n : c.nodes) {
      kernel.addGeneric(n.sg, n.hctl);
      // A node left without a type in /sys cannot be judged from there, so the scan has to open it
      // and ask the driver. The third case has one, and it is mapped as 0/1 all the same.
      if (n.type >= 0) kernel.setType(n.sg, n.type);
    }
    IdleCountingClock clock;
    std::ostringstream err;
    SgPassThrough bus(clock, kernel, err);
    EXPECT_EQ(bus.supportInfo() & 0xFF, c.buses);
    EXPECT_EQ(mappedDevices(bus), c.mapped);
    std::string expected;
    for (const std::string& line : c.says) expected += line;
    EXPECT_EQ(err.str(), expected);
    for (int sg : c.neverOpened) EXPECT_EQ(kernel.node(sg).opens, 0) << "sg" << sg;
    // Only the mapped nodes stay open.
    for (const Node& n : c.nodes) {
      const std::string node = "/dev/sg" + std::to_string(n.sg);
      // The leading space and the match at the end make this exact: an entry for /dev/sg10 does
      // not pass for /dev/sg1.
      const bool mapped = std::any_of(c.mapped.begin(), c.mapped.end(),
                                      [&](const std::string& m) { return m.ends_with(" " + node); });
      // opens counts the attempts, openCount the descriptors open right now. A node that was
      // opened only to be examined and then turned down must be closed again.
      EXPECT_EQ(kernel.openCount(node), mapped ? 1 : 0) << node;
    }
  }
}

// Hosts 0 and 2 become adapters 0 and 1. The node without an address in /sys lands at 1/4 through
// the host and id its driver reports, and the moved one at 0/6 instead of 0/5. The map must follow
// the driver where the two disagree, or a command would reach a different drive than the one
// addressed.
TEST(SgDeviceMap, RequestsReachTheNodeOfTheirAddressAndNoOther) {
  FakeKernel kernel;
  kernel.addHost(0);
  kernel.addHost(2);
  kernel.addGeneric(0, "0:0:3:0");
  kernel.addGeneric(1, "2:0:1:0");
  FakeNode& unlinked = kernel.addGeneric(2, "");  // address only from the driver
  unlinked.hasScsiId = true;
  unlinked.id.host_no = 2;
  unlinked.id.scsi_id = 4;
  // Between reading /sys and opening it, a node came to stand for another device: it answers for the
  // address its driver reports, or not at all when that is no CD drive.
  FakeNode& moved = kernel.addGeneric(3, "0:0:5:0");
  moved.hasScsiId = true;
  moved.id.scsi_id = 6;
  FakeNode& nowDisk = kernel.addGeneric(4, "0:0:2:0");
  nowDisk.hasScsiId = true;
  nowDisk.id.scsi_id = 2;
  nowDisk.id.scsi_type = 0;
  // The driver's version number is major * 10000 + minor * 100 + the rest, so 20134 is 2.1.34 and
  // falls short of the 30000 that stands for 3.0.
  kernel.addGeneric(5, "0:0:0:0").version = 20134;  // too old for asynchronous requests

  IdleCountingClock clock;
  std::ostringstream err;
  SgPassThrough bus(clock, kernel, err);
  EXPECT_EQ(mappedDevices(bus), (std::vector<std::string>{"0/3 /dev/sg0", "1/1 /dev/sg1", "1/4 /dev/sg2", "0/6 /dev/sg3"}));
  EXPECT_EQ(err.str(), "updater: /dev/sg5 is left out: its SCSI generic driver is too old (version 20134, 3.0 or later needed)\n");
  EXPECT_EQ(kernel.openCount("/dev/sg4"), 0);

  Request found(bus, 1, 1, kTestUnitReady, 6);
  EXPECT_TRUE(found.run(bus));
  EXPECT_EQ(found.record.status, kStatusDone);
  ASSERT_EQ(kernel.submitted().size(), 1u);
  EXPECT_EQ(kernel.submitted()[0].node, "/dev/sg1");
  // Addresses that must stay empty: the one the moved node left, the one that now belongs to a
  // disk, an id without a device on a mapped adapter, and two adapters that do not exist here.
  for (auto [adapter, target] : {std::pair{0, 5}, std::pair{0, 2}, std::pair{1, 0}, std::pair{2, 0}, std::pair{4, 0}}) {
    Request absent(bus, static_cast<std::uint8_t>(adapter), static_cast<std::uint8_t>(target), kTestUnitReady, 6);
    bus.send(absent.record);
    EXPECT_EQ(absent.record.status, kStatusNoDevice);
  }
  // Still the one request from above: an absent address is answered by the back end itself and the
  // driver hears nothing of it.
  EXPECT_EQ(kernel.submitted().size(), 1u);
}

// A node that cannot be opened is named with why; the remedy names a group only when there is one to
// join.
TEST(SgDeviceMap, AnUnopenableCdDriveIsNamedWithItsRemedy) {
  struct Case {
    const char* name;
    int openErrno;
    int type;
    const char* group;
    // Looked for as a part of the output, so a case may give just the piece it is about; the line
    // count is checked separately.
    const char* says;  // null: nothing
  };
  // The usermod advice appears for a named group other than root. For root, and for the bare gids
  // 1234 and 0, joining is no remedy, so the message points to ls -l instead. In the group name
  // with control characters the escape and the bell each turn into "?", while the printable
  // characters around them stay.
  const Case cases[] = {
      {"a group to join", EACCES, 5, "cdrom",
       "updater: /dev/sg0 (0:0:2:0) is left out: it cannot be opened for reading and writing (Permission "
       "denied); it belongs to group cdrom: log in at the machine's own seat (the desktop grants that user its "
       "CD drives), or join the group with: sudo usermod -aG cdrom \"$USER\" and log in again\n"},
      {"root's group", EACCES, 4, "root",
       "updater: /dev/sg0 (0:0:2:0) is left out: it cannot be opened for reading and writing (Permission "
       "denied); it belongs to group root: log in at the machine's own seat (the desktop grants that user its "
       "CD drives), or check who may open it with: ls -l /dev/sg0\n"},
      {"a gid without a name", EPERM, -1, "1234", "belongs to group 1234: log in at the machine's own seat (the "
       "desktop grants that user its CD drives), or check who may open it with: ls -l /dev/sg0\n"},
      {"gid 0 without a name", EACCES, 5, "0", "or check who may open it with: ls -l /dev/sg0\n"},
      {"no group known", EACCES, 5, "", "belongs to group (unknown): log in"},
      {"control characters in the name", EACCES, 5, "cd\x1b]0;x\arom", "sudo usermod -aG cd?]0;x?rom \"$USER\""},
      {"a disk: none of our business", EACCES, 0, "disk", nullptr},
      {"held by another for itself alone", EBUSY, 5, "cdrom",
       "updater: /dev/sg0 (0:0:2:0) is left out: another program holds it for itself alone (an update under "
       "way, or a burning program); it is offered again at a scan after that program has let it go\n"},
      {"another error", EIO, 5, "cdrom",
       "updater: /dev/sg0 (0:0:2:0) is left out: it cannot be opened for reading and writing (Input/output error)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SgRig rig;
    FakeNode& node = rig.kernel.node(0);
    node.openErrno = c.openErrno;
    node.group = c.group;
    // Without a type in /sys the node might be a CD drive, so it is tried and its failure
    // reported. A node known to be a disk is skipped before the open, which is why that case
    // expects no attempt and no message.
    if (c.type >= 0) rig.kernel.setType(0, c.type);
    EXPECT_TRUE(rig.bus.devices().devices().empty());
    EXPECT_EQ(rig.errLines(), c.says ? 1 : 0) << rig.err.str();
    if (c.says) {
      EXPECT_NE(rig.err.str().find(c.says), std::string::npos) << rig.err.str();
    }
    EXPECT_EQ(node.opens, c.type == 0 ? 0 : 1) << "never waits, never tries twice";
    if (c.type != 0) {
      // O_NONBLOCK makes the open fail with EBUSY instead of waiting while another program holds
      // the node exclusively. O_CLOEXEC keeps the descriptor out of programs started from this
      // one.
      EXPECT_EQ(node.lastOpenFlags, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
  }
}

// Every scan looks at the machine as it is now; within one the map holds still.
TEST(SgDeviceMap, EachScanSeesDrivesPluggedInAndGoneSince) {
  SgRig rig;  // a CD drive on SATA host 0, at 0:0:2:0
  rig.kernel.addHost(1);
  EXPECT_EQ(mappedDevices(rig.bus), (std::vector<std::string>{"0/2 /dev/sg0"}));

  rig.kernel.addGeneric(1, "1:0:4:0");  // plugged in: a USB drive on a host of its own
  // The map is kept between calls, so addresses mean the same drive throughout a scan;
  // refreshDevices is what rebuilds it.
  EXPECT_EQ(mappedDevices(rig.bus), (std::vector<std::string>{"0/2 /dev/sg0"})) << "not before the next scan";
  rig.bus.refreshDevices();
  EXPECT_EQ(mappedDevices(rig.bus), (std::vector<std::string>{"0/2 /dev/sg0", "1/4 /dev/sg1"}));
  Request plugged(rig.bus, 1, 4, kTestUnitReady, 6);
  EXPECT_TRUE(plugged.run(rig.bus));
  EXPECT_EQ(plugged.record.status, kStatusDone);

  rig.kernel.removeGeneric(0);  // the SATA drive goes: the USB one is the first adapter now
  rig.bus.refreshDevices();
  // Adapter numbers are given out afresh at each refresh: the same USB drive was 1/4 a moment ago
  // and is 0/4 now. An address kept across a refresh may point to nothing or to another drive.
  EXPECT_EQ(mappedDevices(rig.bus), (std::vector<std::string>{"0/4 /dev/sg1"}));
  EXPECT_EQ(rig.kernel.openCount("/dev/sg0"), 0);
  EXPECT_EQ(rig.kernel.openCount("/dev/sg1"), 1) << "opened afresh, the old descriptor closed";
  const std::size_t sent = rig.kernel.submitted().size();
  // This was the SATA drive's address. No drive has moved into it, so the request must end without
  // reaching the driver.
  Request gone(rig.bus, 0, 2, kTestUnitReady, 6);
  rig.bus.send(gone.record);
  EXPECT_EQ(gone.record.status, kStatusNoDevice);
  EXPECT_EQ(rig.kernel.submitted().size(), sent);
  EXPECT_TRUE(rig.err.str().empty()) << rig.err.str();
}

// Usable whenever the driver is there: which drives the user may open decides the rest, not a
// capability of the process (the driver lets the vendor commands through a node open for writing).
TEST(SgSupport, UsableWithTheDriverLoadedWhateverTheCapabilities) {
  struct Case {
    const char* name;
    bool driverLoaded;
    int capability;  // 1 present, 0 missing, -1 not shown
    bool usable;
  };
  const Case cases[] = {
      {"all there", true, 1, true},
      {"capabilities not shown", true, -1, true},
      {"no CAP_SYS_RAWIO", true, 0, true},
      {"no driver", false, 1, false},
      {"no driver, no capability", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SgRig rig;
    rig.kernel.addHost(3);
    if (!c.driverLoaded) rig.kernel.removeGenericClass();
    // Clears bit 17 of the capability mask, which is CAP_SYS_RAWIO on Linux.
    if (c.capability == 0) rig.kernel.setCapabilities(0x3FFFFFFFFFull & ~(1ull << 17));
    if (c.capability < 0) rig.kernel.hideCapabilities();
    // The answer is packed: the lowest byte is the number of adapters, the next one is 1 when the
    // back end can be used. With the driver loaded both are 1 here.
    const std::uint32_t info = rig.bus.supportInfo();
    EXPECT_EQ((info >> 8) & 0xFF, c.usable ? 1u : 0u);
    EXPECT_EQ(info & 0xFF, c.driverLoaded ? 1u : 0u) << "an empty host is no adapter";
    // The reason goes with the message box (its details, and so standard error), said once.
    EXPECT_TRUE(rig.err.str().empty());
    // An empty text means there is no problem, so it has to agree with the usable flag in both
    // directions.
    EXPECT_EQ(rig.bus.supportProblem().empty(), c.usable);
    if (!c.usable) {
      EXPECT_NE(rig.bus.supportProblem().find("sudo modprobe sg"), std::string::npos);
    }
    EXPECT_EQ(rig.bus.supportProblem().find("CAP_SYS_RAWIO"), std::string::npos);
  }
}

TEST(SgExecution, RefusedCommandEndsAtOnceAsAnErrorAndSaysWhy) {
  SgRig rig;
  // writeErrno fails each write until it is set back, unlike writeFailures, whose entries are used
  // up one per write.
  rig.kernel.node(0).writeErrno = EPERM;
  // Only the first byte is given; the other nine are zero. That byte is the opcode the message has
  // to show as "CB".
  constexpr std::uint8_t kStatusQuery[10] = {0xCB};
  for (int i = 0; i < 2; ++i) {
    Request r(rig.bus, 0, 2, kStatusQuery, 10, nullptr, 0, kFlagNotify | kFlagDataIn);
    rig.bus.send(r.record);
    EXPECT_EQ(r.record.status, kStatusError);
    // CHECK CONDITION would tell the caller that the sense area is filled. Here the drive was not
    // asked, so that area holds nothing to read.
    EXPECT_NE(r.record.targetStatus, kTargetCheckCondition);
    // The signal is set even though the request ended inside send, so a caller that waits without
    // looking at the status first is let through at once.
    EXPECT_TRUE(r.signal->wait(0));
  }
  EXPECT_EQ(rig.errLines(), 1);  // explained once, not per command
  EXPECT_NE(rig.err.str().find("CB"), std::string::npos);
  EXPECT_NE(rig.err.str().find("/dev/sg"), std::string::npos);
  EXPECT_NE(rig.err.str().find("operation not permitted"), std::string::npos);
  EXPECT_NE(rig.err.str().find("open for reading and writing"), std::string::npos);
  EXPECT_EQ(rig.bus.inFlight(), 0u);
}

TEST(SgExecution, RequestsCarryTheirDirectionLengthAndTimeOutAndUseTheBackEndsBuffers) {
  SgRig rig;
  // The inquiry is answered with 20 of its 32 bytes; the other commands succeed without data.
  rig.kernel.node(0).respond = [](const std::vector<std::uint8_t>& cdb) {
    Answer a;
    a.afterMs = 30;
    if (cdb[0] == 0x12) a.data.assign(20, 'I');  // fewer than asked for
    return a;
  };
  std::uint8_t identity[32];
  // Dots mark the bytes nobody has written. A copy of the full length instead of the 20 that
  // arrived would wipe out the last twelve.
  std::fill(std::begin(identity), std::end(identity), std::uint8_t{'.'});
  Request inquiry(rig.bus, 0, 2, kInquiry, 6, identity, 32, kFlagNotify | kFlagDataIn, 1000);
  ASSERT_TRUE(inquiry.run(rig.bus));
  EXPECT_EQ(inquiry.record.status, kStatusDone);
  EXPECT_EQ(std::string(identity, identity + 32), std::string(20, 'I') + std::string(12, '.'));
  EXPECT_GT(rig.clock.idles, 0);  // windows were given a chance to paint during the wait

  std::uint8_t page[4096];
  for (std::size_t i = 0; i < sizeof page; ++i) page[i] = static_cast<std::uint8_t>(i);
  constexpr std::uint8_t kPageWrite[12] = {0xF0, 0, 1, 'V', 0x7F};
  Request write(rig.bus, 0, 2, kPageWrite, 12, page, sizeof page, kFlagNotify | kFlagDataOut, 50000);
  ASSERT_TRUE(write.run(rig.bus));
  constexpr std::uint8_t kStatusQuery[10] = {0xCB};
  Request query(rig.bus, 0, 2, kStatusQuery, 10, nullptr, 0, kFlagNotify | kFlagDataIn, 2000);
  ASSERT_TRUE(query.run(rig.bus));

  const auto& sent = rig.kernel.submitted();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(sent[0].header.dxfer_len, 32u);
  // The driver is given a buffer of the back end's own, not the caller's. An answer that comes
  // after the caller has given up then cannot land in memory that is in other use by that time.
  EXPECT_NE(sent[0].header.dxferp, static_cast<void*>(identity));
  EXPECT_EQ(sent[0].header.cmd_len, 6);
  // The driver's limit is the request's own time plus a margin, so the caller's wait runs out
  // first and the driver still ends the command itself a little later.
  EXPECT_EQ(sent[0].header.timeout, 1000 + sg::kKernelTimeoutMarginMs);
  EXPECT_EQ(sent[1].header.dxfer_direction, SG_DXFER_TO_DEV);
  EXPECT_NE(sent[1].header.dxferp, static_cast<void*>(page));
  // The page also travels in a copy, so its content has to be compared, not just its length.
  EXPECT_EQ(sent[1].out, std::vector<std::uint8_t>(page, page + sizeof page));
  EXPECT_EQ(sent[1].header.timeout, 50000 + sg::kKernelTimeoutMarginMs);
  EXPECT_EQ(sent[1].cdb, std::vector<std::uint8_t>(kPageWrite, kPageWrite + 12));
  EXPECT_EQ(sent[2].header.dxfer_direction, SG_DXFER_NONE);  // data-in flag, but nothing to move
  EXPECT_EQ(sent[2].header.cmd_len, 10);
  // The pack id is what ties an answer to its request. With equal ids a late answer could be taken
  // for that of a newer request.
  EXPECT_NE(sent[0].header.pack_id, sent[1].header.pack_id);
  EXPECT_NE(sent[1].header.pack_id, sent[2].header.pack_id);
}

TEST(SgExecution, ReceivedCountsTheDataInBytesThatArrivedAndOnlyThoseAreCopied) {
  struct Case {
    const char* name;
    std::size_t delivered;  // data-in bytes the device sends of the 32 asked for
    bool checkCondition;
    std::uint8_t target;    // 3: no device at that address
    int writeErrno;
    std::uint8_t status;
    std::uint32_t received;
  };
  // The count covers only data the caller may use. With CHECK CONDITION eight bytes do arrive, yet
  // the count is 0 and the buffer stays as it was. The last two cases end inside send, before the
  // device could answer, and must still set the count.
  const Case cases[] = {
      {"short answer", 5, false, 2, 0, kStatusDone, 5},
      {"full answer", 32, false, 2, 0, kStatusDone, 32},
      {"nothing arrived", 0, false, 2, 0, kStatusDone, 0},
      {"CHECK CONDITION with data", 8, true, 2, 0, kStatusError, 0},
      {"no such device", 0, false, 3, 0, kStatusNoDevice, 0},
      {"refused by the driver", 0, false, 2, EIO, kStatusError, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SgRig rig;
    rig.kernel.node(0).writeErrno = c.writeErrno;
    rig.kernel.node(0).respond = [&](const std::vector<std::uint8_t>&) {
      Answer a;
      a.afterMs = 10;
      a.data.assign(c.delivered, 'D');
      if (c.checkCondition) {
        a.status = sg::kScsiCheckCondition;
        a.sense = fixedSense(3, 0x11);
      }
      return a;
    };
    std::uint8_t identity[32];
    std::fill(std::begin(identity), std::end(identity), std::uint8_t{'.'});
    Request r(rig.bus, 0, c.target, kInquiry, 6, identity, 32, kFlagNotify | kFlagDataIn);
    r.record.received = 0xEEEE;  // left by nobody: the back end must write it
    ASSERT_TRUE(r.run(rig.bus));
    EXPECT_EQ(r.record.status, c.status);
    EXPECT_EQ(r.record.received, c.received);
    // For the short answer this expects 5 times D and 27 dots.
    EXPECT_EQ(std::string(identity, identity + 32),
              std::string(c.received, 'D') + std::string(32 - c.received, '.'));
  }
}

TEST(SgExecution, AnAnswerAfterTheTimeOutIsDrainedAndNeverReachesTheRecord) {
  struct Case {
    const char* name;
    std::uint32_t lateAfterMs;   // when the abandoned inquiry's answer comes
    std::uint64_t pauseMs;       // between giving up and the next request
  };
  // The first request is given up at 1000 ms. An answer at 1200 ms is already waiting when the
  // next request goes out at 6000 ms. With no pause, the next goes out at 1000 ms, the stale
  // answer comes at 1100 ms and its own at 1300 ms, so the stale one is read first. In the last
  // case the answer would take 60000 ms, and the driver's time-out ends the command before that.
  const Case cases[] = {
      {"answered before the next request", 1200, 5000},
      {"answered during the next request's wait", 1100, 0},
      {"the driver's own time-out ends it", 60000, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SgRig rig;
    int calls = 0;
    rig.kernel.node(0).respond = [&](const std::vector<std::uint8_t>&) {
      Answer a;
      if (calls++ == 0) {  // the late answer of the abandoned inquiry: a success with data
        a.afterMs = c.lateAfterMs;
        a.data.assign(32, 'A');
      } else {  // the next one fails: taking the stale answer for it would show
        a.afterMs = 300;
        a.status = sg::kScsiCheckCondition;
        a.sense = fixedSense(2, kAscMediumNotPresent);
      }
      return a;
    };
    std::uint8_t identity[32];
    std::fill(std::begin(identity), std::end(identity), std::uint8_t{'.'});
    Request first(rig.bus, 0, 2, kInquiry, 6, identity, 32, kFlagNotify | kFlagDataIn, 1000);
    EXPECT_FALSE(first.run(rig.bus));
    EXPECT_EQ(first.record.status, kStatusPending);
    // Destroyed on purpose while the driver still holds the request: once abandon has returned,
    // the back end must not touch this signal again.
    first.signal.reset();
    // An abandoned request stays counted until the driver has handed it back, since its buffers
    // are in use until then.
    EXPECT_EQ(rig.bus.inFlight(), 1u);
    rig.kernel.advance(c.pauseMs);

    // The same record goes out again; only its own answer may complete it.
    std::unique_ptr<CompletionSignal> second = rig.bus.createSignal();
    // The record still points to the signal destroyed above, so it needs the new one before it is
    // sent again.
    first.record.signal = second.get();
    rig.bus.send(first.record);
    ASSERT_EQ(first.record.status, kStatusPending);
    EXPECT_TRUE(second->wait(1000));
    EXPECT_EQ(first.record.status, kStatusError);
    EXPECT_EQ(first.record.targetStatus, kTargetCheckCondition);
    EXPECT_EQ(first.record.sense[kSenseAscByte], kAscMediumNotPresent);
    // Neither the stale success, with its 32 bytes of A, nor the failed inquiry may write to the
    // buffer.
    EXPECT_EQ(std::string(identity, identity + 32), std::string(32, '.'));
    EXPECT_EQ(rig.bus.inFlight(), 0u);
    EXPECT_EQ(rig.kernel.pendingAnswers(), 0u);
  }
}

TEST(SgExecution, AnswersAreMatchedByTheirPackIdNotByTheirOrder) {
  // The abandoned inquiry answers only after the next request's own answer has come in.
  SgRig rig;
  int calls = 0;
  rig.kernel.node(0).respond = [&](const std::vector<std::uint8_t>&) {
    Answer a;
    if (calls == 0) {
      // The second request goes out at 1000 ms and is answered at 1300 ms, ahead of this answer at
      // 1450 ms. Taking answers in the order of sending would give the second request the wrong
      // one.
      a.afterMs = 1450;
      a.data.assign(32, 'A');
    } else if (calls == 1) {
      a.afterMs = 300;
      a.status = sg::kScsiCheckCondition;
      a.sense = fixedSense(2, kAscMediumNotPresent);
    }
    ++calls;
    return a;
  };
  std::uint8_t identity[32];
  std::fill(std::begin(identity), std::end(identity), std::uint8_t{'.'});
  Request first(rig.bus, 0, 2, kInquiry, 6, identity, 32, kFlagNotify | kFlagDataIn, 1000);
  EXPECT_FALSE(first.run(rig.bus));
  first.signal.reset();

  std::unique_ptr<CompletionSignal> second = rig.bus.createSignal();
  first.record.signal = second.get();
  rig.bus.send(first.record);
  ASSERT_TRUE(second->wait(1000));
  EXPECT_EQ(first.record.status, kStatusError);
  EXPECT_EQ(first.record.sense[kSenseAscByte], kAscMediumNotPresent);
  EXPECT_EQ(std::string(identity, identity + 32), std::string(32, '.'));
  EXPECT_EQ(rig.bus.inFlight(), 1u);  // the abandoned one keeps its own buffers until it answers
  second.reset();

  // The next request on the node drains the late answer; it still reaches nobody.
  rig.kernel.advance(1000);
  // By now the late answer has been ready for a while: about 1300 ms have passed before the pause
  // and 1000 ms in it, against the 1450 ms it needed. It must be read and dropped without
  // completing this request.
  Request third(rig.bus, 0, 2, kTestUnitReady, 6);
  EXPECT_TRUE(third.run(rig.bus));
  EXPECT_EQ(third.record.status, kStatusDone);
  EXPECT_EQ(std::string(identity, identity + 32), std::string(32, '.'));
  EXPECT_EQ(rig.bus.inFlight(), 0u);
  EXPECT_EQ(rig.kernel.pendingAnswers(), 0u);
}

// The command set over the back end, for outcomes as the callers see them.
struct SgCommandRig {
  // Each member is built from ones above it, so the order must stay: the bus takes the platform's
  // clock, the kernel and the error stream, the transport takes the bus and the platform.
  scsi::testing::RecordingScript script;
  platform::headless::HeadlessPlatform platform{script};
  FakeKernel kernel;
  std::ostringstream err;
  SgPassThrough bus{platform.clock(), kernel, err};
  Transport transport{bus, platform};
  MainCommands main{transport};
  TransferCommands transfer{transport};
  UpdateStatus status;
  scsi::testing::CountingProgress progress;

  SgCommandRig() {
    kernel.addHost(0);
    // addGeneric returns the node, so its behaviour can be set in place: each command succeeds
    // after 40 ms without data.
    kernel.addGeneric(0, "0:0:2:0").respond = [](const std::vector<std::uint8_t>&) {
      Answer a;
      a.afterMs = 40;
      return a;
    };
  }
};

TEST(SgExecution, AWriteInterruptedBeforeTheDriverTookItIsWrittenAgain) {
  SgCommandRig rig;
  // Two writes fail, the third goes through: three attempts but a single submitted request.
  // Nothing was taken by the driver when the write was interrupted, so writing it again does not
  // send the page twice.
  rig.kernel.node(0).writeFailures = {EINTR, EINTR};
  std::uint8_t page[4096];
  for (std::size_t i = 0; i < sizeof page; ++i) page[i] = static_cast<std::uint8_t>(i * 7);
  PageWriteFields fields;
  fields.page = 5;
  // Success is a return of 1 with status 0.
  EXPECT_EQ(rig.transfer.pageWrite(0, 2, fields, page, rig.status, rig.progress), 1);
  EXPECT_EQ(rig.status.value(), 0);
  EXPECT_EQ(rig.kernel.node(0).writes, 3);
  ASSERT_EQ(rig.kernel.submitted().size(), 1u);
  EXPECT_EQ(rig.kernel.submitted()[0].out, std::vector<std::uint8_t>(page, page + sizeof page));
  EXPECT_TRUE(rig.err.str().empty()) << rig.err.str();
}

TEST(SgExecution, ARequestTheDriverHasNoRoomForIsWrittenAgainWithinItsTimeOut) {
  struct Case {
    const char* name;
    std::deque<int> failures;  // what the first writes meet
    bool queueOfOne;           // an abandoned request fills the node's queue until it answers
    bool neverRoom;
    std::uint8_t status;
  };
  // The first case fails three writes and then has room. In the second the abandoned request fills
  // the queue until 1400 ms; the new one, sent at 1000 ms, gets in about 400 ms later and is
  // answered 30 ms after that, well within its 1000 ms. In the third each write fails, and the
  // request has to end as an error before its time is up.
  const Case cases[] = {
      {"midlayer short of command blocks for a moment", {EAGAIN, EAGAIN, EAGAIN}, false, false, kStatusDone},
      {"queue full until an abandoned request's late answer is read", {}, true, false, kStatusDone},
      {"no room before the time-out", {}, false, true, kStatusError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SgRig rig;
    FakeNode& node = rig.kernel.node(0);
    int calls = 0;
    node.respond = [&](const std::vector<std::uint8_t>&) {
      Answer a;
      // calls goes up for each command, whatever queueOfOne says, because it is on the left of the
      // &&. Only the abandoned request of the queue case gets the slow answer.
      a.afterMs = calls++ == 0 && c.queueOfOne ? 1400 : 30;
      // calls has already been raised here, so 1 means the first command. A marks the abandoned
      // request's data and B the new one's, which shows if the two are mixed up.
      a.data.assign(32, calls == 1 && c.queueOfOne ? 'A' : 'B');
      return a;
    };
    std::uint8_t identity[32];
    std::fill(std::begin(identity), std::end(identity), std::uint8_t{'.'});
    if (c.queueOfOne) {
      node.queueLimit = 1;
      // This request, with its record and signal, is destroyed at the end of the block while the
      // driver still works on it, so the back end may hold no use of them after abandon.
      Request abandoned(rig.bus, 0, 2, kInquiry, 6, identity, 32, kFlagNotify | kFlagDataIn, 1000);
      ASSERT_FALSE(abandoned.run(rig.bus));
    }
    // Set only now, after the abandoned request has gone out, so that the failures meet the
    // request under test.
    node.writeFailures = c.failures;
    if (c.neverRoom) node.writeErrno = EAGAIN;

    const std::uint64_t start = rig.kernel.monotonicMs();
    const std::size_t sentBefore = rig.kernel.submitted().size();
    Request r(rig.bus, 0, 2, kInquiry, 6, identity, 32, kFlagNotify | kFlagDataIn, 1000);
    ASSERT_TRUE(r.run(rig.bus));  // it ends, by its answer or as a failure: never by the wait running out
    EXPECT_EQ(r.record.status, c.status);
    // The time spent waiting for room counts against the request's time-out; it does not start
    // anew once the write succeeds.
    EXPECT_LE(rig.kernel.monotonicMs() - start, 1000u);
    if (c.status == kStatusDone) {
      EXPECT_EQ(std::string(identity, identity + 32), std::string(32, 'B'));
      // However many attempts it took, the driver has accepted the request once.
      EXPECT_EQ(rig.kernel.submitted().size(), sentBefore + 1);
      EXPECT_TRUE(rig.err.str().empty()) << rig.err.str();
    } else {
      EXPECT_EQ(std::string(identity, identity + 32), std::string(32, '.'));
      EXPECT_EQ(rig.kernel.submitted().size(), sentBefore);
      EXPECT_NE(rig.err.str().find("no room"), std::string::npos) << rig.err.str();
    }
    EXPECT_GT(rig.clock.idles, 0);  // windows paint while it waits for room
    EXPECT_EQ(rig.bus.inFlight(), 0u);
  }
}

TEST(SgExecution, ARequestGivenUpWhileWaitingForRoomIsNeverSent) {
  SgRig rig;
  // EDOM is handled as a lack of room, like EAGAIN: the request stays pending in the back end
  // instead of failing at once.
  rig.kernel.node(0).writeErrno = EDOM;
  Request r(rig.bus, 0, 2, kTestUnitReady, 6, nullptr, 0, kFlagNotify, 1000);
  rig.bus.send(r.record);
  ASSERT_EQ(r.record.status, kStatusPending);
  // Only 200 of the 1000 ms are waited, so the request is given up while it is still trying to get
  // in.
  EXPECT_FALSE(r.signal->wait(200));
  rig.bus.abandon(r.record);
  r.signal.reset();
  // The driver has not taken the request, so no answer is due and it can be dropped at once. One
  // that was already sent would still count here.
  EXPECT_EQ(rig.bus.inFlight(), 0u);

  rig.kernel.node(0).writeErrno = 0;
  // Taken after the earlier attempts, so exactly one more write proves that only the new request
  // is written and the dropped one is not tried again.
  const int writes = rig.kernel.node(0).writes;
  Request next(rig.bus, 0, 2, kInquiry, 6);
  EXPECT_TRUE(next.run(rig.bus));
  EXPECT_EQ(next.record.status, kStatusDone);
  EXPECT_EQ(rig.kernel.node(0).writes, writes + 1);
  ASSERT_EQ(rig.kernel.submitted().size(), 1u);
  EXPECT_EQ(rig.kernel.submitted()[0].cdb[0], 0x12);
}

TEST(SgExecution, AFullQueueReadsAsNotReadyNotAsReady) {
  SgCommandRig rig;
  rig.kernel.node(0).writeErrno = EAGAIN;
  // The drive could not be asked, which must not look like a ready drive; the caller gets the code
  // that means try again.
  EXPECT_EQ(rig.main.testUnitReady(0, 2), kSenseNotReadyRetry);
  std::uint8_t page[4096] = {};
  // Failure shows as a return of 0 with 255 in the status, where a page that was written gives 1
  // and 0.
  EXPECT_EQ(rig.transfer.pageWrite(0, 2, PageWriteFields{}, page, rig.status, rig.progress), 0);
  EXPECT_EQ(rig.status.value(), 255);
}

TEST(SgExecution, ADetachedDeviceIsGoneAtOnceAndForTheRestOfTheRun) {
  // The four ways the loss comes to light. The first two show while a request is waiting for its
  // answer, the last two when the write itself fails.
  enum class Loss { PollHangUp, NodeNoLongerOpen, WriteNoDevice, WriteNoSuchAddress };
  struct Case {
    const char* name;
    Loss loss;
  };
  const Case cases[] = {
      {"detached during the wait", Loss::PollHangUp},
      {"descriptor no longer open", Loss::NodeNoLongerOpen},
      {"write finds no device", Loss::WriteNoDevice},
      {"write finds no such address", Loss::WriteNoSuchAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SgRig rig;
    FakeNode& node = rig.kernel.node(0);
    int calls = 0;
    node.respond = [&](const std::vector<std::uint8_t>&) {
      Answer a;
      // The abandoned request would be answered at 1300 ms, the next only 49000 ms after it was
      // sent. Without noticing the loss, the wait below would last nearly 50 seconds of kernel
      // time.
      a.afterMs = calls++ == 0 ? 1300 : 49000;
      a.data.assign(32, 'A');
      return a;
    };
    // An abandoned request still held by the driver when the device goes.
    std::uint8_t identity[32];
    std::fill(std::begin(identity), std::end(identity), std::uint8_t{'.'});
    Request abandoned(rig.bus, 0, 2, kInquiry, 6, identity, 32, kFlagNotify | kFlagDataIn, 1000);
    ASSERT_FALSE(abandoned.run(rig.bus));
    abandoned.signal.reset();

    // The errors are set only after the scan and the abandoned request have gone through a working
    // node, so the loss happens in the middle of a run.
    if (c.loss == Loss::WriteNoDevice) node.writeErrno = ENODEV;
    if (c.loss == Loss::WriteNoSuchAddress) node.writeErrno = ENXIO;
    std::uint8_t page[4096] = {};
    constexpr std::uint8_t kLastPage[12] = {0xF0, 0, 1, 'V', 0x7F};
    Request last(rig.bus, 0, 2, kLastPage, 12, page, sizeof page, kFlagNotify | kFlagDataOut, 50000);
    // A leftover value, to show that the loss sets the count back to 0.
    last.record.received = 7;
    rig.bus.send(last.record);
    // Set after the send, so the driver has already accepted the request and only the wait can
    // discover the loss.
    if (c.loss == Loss::PollHangUp) node.detached = true;
    // Closes the descriptor without the back end knowing, which leaves it waiting on a number that
    // is no longer open.
    if (c.loss == Loss::NodeNoLongerOpen) rig.kernel.close(rig.bus.devices().devices()[0].fd);
    const int pollsBefore = node.polls;
    const std::uint64_t before = rig.kernel.monotonicMs();
    EXPECT_TRUE(last.signal->wait(50000));
    EXPECT_EQ(last.record.status, kStatusNoDevice);
    EXPECT_EQ(last.record.received, 0u);
    // One look is enough to see the loss. Polling on would spin, as a lost descriptor reports its
    // condition at once each time.
    EXPECT_LE(node.polls - pollsBefore, 1);
    EXPECT_LE(rig.kernel.monotonicMs() - before, 1u);
    // Both requests are dropped with the device, the abandoned one as well, since no answer can be
    // read from the node any more.
    EXPECT_EQ(rig.bus.inFlight(), 0u);
    EXPECT_EQ(std::string(identity, identity + 32), std::string(32, '.'));
    EXPECT_NE(rig.err.str().find("/dev/sg0 (0:0:2:0) has gone away"), std::string::npos) << rig.err.str();

    // From now on its address answers at once, and the node is left alone.
    const int writes = node.writes;
    const int polls = node.polls;
    // Asked twice so that the first refusal is seen to leave nothing behind that would change the
    // second.
    for (int i = 0; i < 2; ++i) {
      Request later(rig.bus, 0, 2, kTestUnitReady, 6);
      rig.bus.send(later.record);
      EXPECT_EQ(later.record.status, kStatusNoDevice);
      EXPECT_TRUE(later.signal->wait(1000));
    }
    EXPECT_EQ(node.writes, writes);
    EXPECT_EQ(node.polls, polls);
    EXPECT_TRUE(rig.bus.devices().devices().empty());
  }
}

// The drive held for the program alone through its block device while the claim lives.
TEST(SgClaim, TheBlockDeviceIsOpenedExclusivelyOrTheDriveIsBusyOrLeftUnclaimed) {
  // Busy yields no claim, and the caller must not go on. Unclaimed means that the block device is
  // not held; the generic node still is, and a claim object is returned, unless there is no device
  // at the address.
  enum class Ends { Claimed, Busy, Unclaimed };
  struct Case {
    const char* name;
    bool blockListed;     // /sys names a block device of the generic node
    bool blockNode;       // /dev holds it
    int openErrno;
    bool heldElsewhere;
    std::deque<int> openFailures;
    std::uint8_t target;  // 3: no device at that address
    Ends ends;
    const char* says;     // on standard error; null: nothing
  };
  // EINTR is tried again. EAGAIN and a holder elsewhere both count as busy, since the block device
  // is in use. A missing node, missing rights or a read-only file system say nothing about another
  // user, so the drive is only reported as unclaimed. An address without a device ends with
  // neither a claim nor a message.
  const Case cases[] = {
      {"claimed", true, true, 0, false, {}, 2, Ends::Claimed, nullptr},
      {"an interrupted open is made again", true, true, 0, false, {EINTR}, 2, Ends::Claimed, nullptr},
      {"a disc mounted, or another program holds it", true, true, 0, true, {}, 2, Ends::Busy,
       "/dev/sr0 is in use: a disc mounted from it, or another program holds it"},
      {"refused for a moment", true, true, EAGAIN, false, {}, 2, Ends::Busy, "/dev/sr0 is in use"},
      {"no CD-ROM driver bound", false, false, 0, false, {}, 2, Ends::Unclaimed, "no block device is bound to it"},
      {"the block node is not the user's", true, true, EACCES, false, {}, 2, Ends::Unclaimed,
       "/dev/sr0 cannot be opened exclusively for reading and writing (Permission denied)"},
      {"read-only", true, true, EROFS, false, {}, 2, Ends::Unclaimed, "(Read-only file system)"},
      {"listed but not in /dev", true, false, 0, false, {}, 2, Ends::Unclaimed, "(No such file or directory)"},
      {"no device at the address", true, true, 0, false, {}, 3, Ends::Unclaimed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SgRig rig;
    // addBlock provides both the /sys entry and the node in /dev, listBlock only the entry, so an
    // open of that name then fails with ENOENT.
    if (c.blockNode) {
      FakeNode& block = rig.kernel.addBlock(0, "sr0");
      block.openErrno = c.openErrno;
      block.heldElsewhere = c.heldElsewhere;
      block.openFailures = c.openFailures;
    } else if (c.blockListed) {
      rig.kernel.listBlock(0, "sr0");
    }
    ClaimResult result = rig.bus.claim(0, c.target);
    EXPECT_EQ(result.busy, c.ends == Ends::Busy);
    // The generic node is held whenever the drive is not busy (see the next test).
    EXPECT_EQ(result.claim != nullptr, c.ends != Ends::Busy && c.target == 2);
    EXPECT_EQ(rig.errLines(), c.says ? 1 : 0) << rig.err.str();
    if (c.says) {
      EXPECT_NE(rig.err.str().find(c.says), std::string::npos) << rig.err.str();
    }
    if (c.ends == Ends::Busy) {
      EXPECT_EQ(result.reason, "/dev/sr0 is in use: a disc mounted from it, or another program holds it");
    }
    if (c.ends == Ends::Unclaimed && c.says) {
      EXPECT_NE(rig.err.str().find("/dev/sg0 (0:0:2:0) could not be claimed"), std::string::npos) << rig.err.str();
      EXPECT_NE(rig.err.str().find("media polling"), std::string::npos) << rig.err.str();
    }
    if (c.target != 2) {
      // With no drive at the address there is no block device to look for, so the one that belongs
      // to another address must be left alone.
      EXPECT_EQ(rig.kernel.node("/dev/sr0").opens, 0);
    }
    if (c.ends != Ends::Claimed) {
      EXPECT_EQ(rig.kernel.openCount("/dev/sr0"), 0);
      continue;
    }
    // Read and write, exclusive, without waiting for a disc, not handed to children.
    EXPECT_EQ(rig.kernel.node("/dev/sr0").lastOpenFlags, O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    EXPECT_EQ(rig.kernel.openCount("/dev/sr0"), 1);
    // Plays another program asking for the device while the claim lives.
    EXPECT_EQ(rig.kernel.open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_EXCL), -1) << "held exclusively";
    EXPECT_EQ(errno, EBUSY);
    // The generic node still carries the commands meanwhile.
    Request r(rig.bus, 0, 2, kTestUnitReady, 6);
    EXPECT_TRUE(r.run(rig.bus));
    EXPECT_EQ(r.record.status, kStatusDone);
    // Ending the claim closes the block device but leaves the generic node open, because commands
    // to the drive go on through it.
    result.claim.reset();
    EXPECT_EQ(rig.kernel.openCount("/dev/sr0"), 0) << "let go with the claim";
    EXPECT_EQ(rig.kernel.openCount("/dev/sg0"), 1);
    // The claim returned here is a temporary, so it ends with this statement.
    EXPECT_NE(rig.bus.claim(0, 2).claim, nullptr) << "free again";
  }
}

// From the claim to its end the generic node is this program's alone: another program, or another
// instance of this one (of any user), can neither open it nor send the drive anything.
TEST(SgClaim, TheGenericNodeIsHeldExclusivelyUntilTheClaimEnds) {
  SgRig rig;
  rig.kernel.addBlock(0, "sr0");
  ClaimResult result = rig.bus.claim(0, 2);
  ASSERT_FALSE(result.busy);
  ASSERT_NE(result.claim, nullptr);
  // O_EXCL can only be asked for when a node is opened, so the claim has to open it anew. The
  // count of 1 below shows that the shared descriptor was closed and not kept beside the exclusive
  // one.
  EXPECT_EQ(rig.kernel.node(0).lastOpenFlags, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_EXCL);
  EXPECT_EQ(rig.kernel.openCount("/dev/sg0"), 1);
  EXPECT_TRUE(rig.err.str().empty()) << rig.err.str();

  // Another instance's scan leaves the drive out with the reason, without waiting and sending nothing.
  std::ostringstream otherErr;
  // A second back end on the same kernel plays the other instance. Its scan meets the exclusive
  // hold and gets EBUSY, because it opens without waiting.
  SgPassThrough other(rig.clock, rig.kernel, otherErr);
  EXPECT_TRUE(other.devices().devices().empty());
  EXPECT_EQ(otherErr.str(),
            "updater: /dev/sg0 (0:0:2:0) is left out: another program holds it for itself alone (an update "
            "under way, or a burning program); it is offered again at a scan after that program has let it go\n");
  Request foreign(other, 0, 2, kTestUnitReady, 6);
  other.send(foreign.record);
  EXPECT_EQ(foreign.record.status, kStatusNoDevice);
  EXPECT_TRUE(rig.kernel.submitted().empty());

  // The holder's commands go through, also after a rescan made while it holds the node.
  rig.bus.refreshDevices();
  // The rescan has to carry the held node over. Opening it again would fail against this program's
  // own exclusive hold, and closing it first would give other programs a chance to take the drive.
  Request own(rig.bus, 0, 2, kTestUnitReady, 6);
  EXPECT_TRUE(own.run(rig.bus));
  EXPECT_EQ(own.record.status, kStatusDone);
  EXPECT_EQ(rig.kernel.openCount("/dev/sg0"), 1);

  // The end of the claim opens the node again without O_EXCL, so the drive stays usable here and
  // others can open it too.
  result.claim.reset();
  EXPECT_EQ(rig.kernel.openCount("/dev/sg0"), 1) << "shared again";
  EXPECT_EQ(rig.kernel.node(0).lastOpenFlags, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // The other instance keeps its empty map until it scans again; the node being free is not
  // enough.
  other.refreshDevices();
  EXPECT_EQ(mappedDevices(other), (std::vector<std::string>{"0/2 /dev/sg0"}));
  Request again(rig.bus, 0, 2, kTestUnitReady, 6);
  EXPECT_TRUE(again.run(rig.bus));
  EXPECT_EQ(again.record.status, kStatusDone);
}

// A name /sys gives is shown with its control characters as "?": it could hold an escape sequence.
TEST(SgClaim, ABlockNodeNameIsShownWithoutItsControlCharacters) {
  SgRig rig;
  // The escape character becomes "?" while the printable "[2J0" stays. The device is marked as
  // held so that its name goes into the reason of a busy result.
  rig.kernel.addBlock(0, "sr\x1b[2J0").heldElsewhere = true;
  const ClaimResult result = rig.bus.claim(0, 2);
  EXPECT_TRUE(result.busy);
  EXPECT_EQ(result.reason, "/dev/sr?[2J0 is in use: a disc mounted from it, or another program holds it");
  EXPECT_EQ(rig.err.str().find('\x1b'), std::string::npos) << rig.err.str();
}

TEST(SgClaim, AGenericNodeThatCannotBeHadAloneLeavesTheDriveBusyOrGone) {
  // Busy leaves the drive in the map and usable as before; Gone takes it out, since the node no
  // longer leads to the drive that was found.
  enum class Ends { Busy, Gone };
  struct Case {
    const char* name;
    std::function<void(FakeKernel&)> meanwhile;  // after the scan, before the claim
    Ends ends;
    const char* says;
  };
  // An entry in openFailures is used up by one open. The exclusive open that fails with EIO is
  // therefore followed by a shared one that works, and the drive can still be used. ENODEV says
  // that the device itself is gone. In the fourth case the open succeeds, but the driver now
  // reports id 5 instead of 2, so the node must not be used for this address.
  const Case cases[] = {
      {"another program has the node open", [](FakeKernel& k) { k.node(0).openElsewhere = true; }, Ends::Busy,
       "updater: /dev/sg0 is in use: another program has it open (another updater, a burning program); the "
       "update of /dev/sg0 (0:0:2:0) is not started\n"},
      {"another program holds the block device", [](FakeKernel& k) { k.node("/dev/sr0").heldElsewhere = true; },
       Ends::Busy, "updater: /dev/sr0 is in use: a disc mounted from it, or another program holds it"},
      {"the exclusive open is refused", [](FakeKernel& k) { k.node(0).openFailures = {EIO}; }, Ends::Busy,
       "updater: /dev/sg0 cannot be opened for this program alone (Input/output error); the update"},
      {"the node answers for another device now",
       [](FakeKernel& k) {
         k.node(0).hasScsiId = true;
         k.node(0).id.scsi_id = 5;
       },
       Ends::Gone,
       "updater: /dev/sg0 answers for 0:0:5:0 now, no longer for the drive at 0:0:2:0 that the scan found; "
       "commands to its address end as \"no such device\" until the next scan\n"},
      {"the drive went away", [](FakeKernel& k) { k.node(0).openFailures = {ENODEV}; }, Ends::Gone,
       "updater: /dev/sg0 (0:0:2:0) has gone away"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SgRig rig;
    rig.kernel.addBlock(0, "sr0");
    // This check also makes the scan happen now. The map is built on first use, so otherwise the
    // scan would run inside claim and see the node as already changed.
    ASSERT_EQ(mappedDevices(rig.bus), (std::vector<std::string>{"0/2 /dev/sg0"}));
    c.meanwhile(rig.kernel);
    ClaimResult result = rig.bus.claim(0, 2);
    EXPECT_EQ(result.busy, c.ends == Ends::Busy);
    EXPECT_EQ(result.claim, nullptr);
    EXPECT_EQ(rig.errLines(), 1) << rig.err.str();
    EXPECT_NE(rig.err.str().find(c.says), std::string::npos) << rig.err.str();
    // The block device must not stay held when the generic node cannot be had, or a failed claim
    // would keep other programs from the drive.
    EXPECT_EQ(rig.kernel.openCount("/dev/sr0"), 0);
    EXPECT_TRUE(rig.kernel.submitted().empty()) << "nothing sent";
    // A busy drive stays on the list, shared as before; one gone from its address gets nothing more.
    Request next(rig.bus, 0, 2, kTestUnitReady, 6);
    next.run(rig.bus);
    EXPECT_EQ(next.record.status, c.ends == Ends::Busy ? kStatusDone : kStatusNoDevice);
    EXPECT_EQ(rig.kernel.submitted().size(), c.ends == Ends::Busy ? 1u : 0u);
    EXPECT_EQ(rig.kernel.openCount("/dev/sg0"), c.ends == Ends::Busy ? 1 : 0);
  }
}

TEST(SgOutcome, HostDriverAndScsiStatusDecideTheRequestStatus) {
  struct Case {
    const char* name;
    std::uint8_t scsi;
    std::uint16_t host, driver;
    bool withSense;
    std::uint8_t status, targetStatus;
  };
  // The host status is judged first, then the driver's, then the SCSI status: a host error wins
  // even over a CHECK CONDITION with sense data. The driver's sense flag only says that sense data
  // is there and is no error by itself. Without usable sense data a CHECK CONDITION is reported
  // with target status 0, so that nobody reads an empty sense area.
  const Case cases[] = {
      {"good", sg::kScsiGood, sg::kHostOk, 0, false, kStatusDone, 0},
      {"no connection", sg::kScsiGood, sg::kHostNoConnect, 0, false, kStatusNoDevice, 0},
      {"bad target", sg::kScsiGood, sg::kHostBadTarget, 0, false, kStatusNoDevice, 0},
      {"host time-out", sg::kScsiGood, sg::kHostTimeOut, 0, false, kStatusError, 0},
      {"host error", sg::kScsiGood, sg::kHostError, 0, false, kStatusError, 0},
      {"host error hides a CHECK CONDITION", sg::kScsiCheckCondition, sg::kHostError, sg::kDriverSense, true,
       kStatusError, 0},
      {"driver error", sg::kScsiGood, sg::kHostOk, 0x04, false, kStatusError, 0},
      {"driver time-out", sg::kScsiGood, sg::kHostOk, 0x06, false, kStatusError, 0},
      {"sense flag alone is no error", sg::kScsiGood, sg::kHostOk, sg::kDriverSense, false, kStatusDone, 0},
      {"busy", sg::kScsiBusy, sg::kHostOk, 0, false, kStatusError, sg::kScsiBusy},
      {"CHECK CONDITION", sg::kScsiCheckCondition, sg::kHostOk, sg::kDriverSense, true, kStatusError,
       kTargetCheckCondition},
      {"CHECK CONDITION without sense", sg::kScsiCheckCondition, sg::kHostOk, 0, false, kStatusError, 0},
  };
  const std::vector<std::uint8_t> sense = fixedSense(2, 0x3A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sg::SgOutcome o = sg::judgeResponse(c.scsi, c.host, c.driver, c.withSense ? sense.data() : nullptr,
                                              c.withSense ? sense.size() : 0);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.targetStatus, c.targetStatus);
    // hasSense and the CHECK CONDITION target status must go together, because callers take that
    // status as leave to read the sense bytes.
    EXPECT_EQ(o.hasSense, c.targetStatus == kTargetCheckCondition);
  }
}

// Callers look for the additional sense code at byte 12, so descriptor sense has to be rearranged.
// Its key, code and qualifier in bytes 1, 2 and 3 move to 2, 12 and 13, and 0x72 or 0x73 becomes
// 0x70 or 0x71.
TEST(SgOutcome, FixedAndDescriptorSenseBothPutTheAscAtByteTwelve) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> raw;
    bool usable;
    std::vector<std::uint8_t> fixed;  // the 14 bytes the record gets
  };
  // Fixed sense needs 13 bytes, as the code is at index 12; a missing qualifier reads as 0.
  // Descriptor sense is usable with 4 bytes and not with 2. 0xF1 is 0x71 with the valid bit 0x80
  // set and is kept as it is. Converted sense gets 6 in byte 7, the 14 bytes of the record less
  // the first 8.
  const Case cases[] = {
      {"fixed current", fixedSense(2, 0x3A, 1), true, {0x70, 0, 2, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 1}},
      {"fixed with valid bit, deferred", {0xF1, 0, 6, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x28, 0}, true,
       {0xF1, 0, 6, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x28, 0}},
      {"fixed, exactly thirteen bytes", {0x70, 0, 2, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0x04}, true,
       {0x70, 0, 2, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0x04, 0}},
      {"descriptor current", {0x72, 0x02, 0x3A, 0x02, 0, 0, 0, 0}, true,
       {0x70, 0, 2, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0x3A, 2}},
      {"descriptor deferred", {0x73, 0x06, 0x44, 0x00}, true, {0x71, 0, 6, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0x44, 0}},
      {"fixed cut short", {0x70, 0, 2, 0, 0, 0, 0, 10, 0, 0}, false, {}},
      {"descriptor cut short", {0x72, 0x02}, false, {}},
      {"unknown response code", {0x7F, 0, 2, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0}, false, {}},
      {"nothing", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t fixed[kSenseLength];
    ASSERT_EQ(sg::toFixedSense(c.raw.data(), c.raw.size(), fixed), c.usable);
    // On failure the array is not compared: it was not initialised, and no content is promised for
    // it.
    if (c.usable) {
      EXPECT_EQ(std::vector<std::uint8_t>(fixed, fixed + kSenseLength), c.fixed);
    }
  }
}

TEST(SgExecution, CheckConditionFillsTheSenseAreaAndLeavesTheBufferAlone) {
  SgRig rig;
  rig.kernel.node(0).respond = [](const std::vector<std::uint8_t>&) {
    Answer a;
    a.afterMs = 5;
    a.status = sg::kScsiCheckCondition;
    // Descriptor format, with the code 0x44 in byte 2. It is expected at the fixed position below,
    // so the conversion must have run on the way to the record.
    a.sense = {0x72, 0x02, 0x44, 0x00, 0, 0, 0, 0};
    a.data.assign(8, 0xFF);
    return a;
  };
  // Byte 9 is the low byte of the allocation length and matches the 8 bytes of the buffer.
  constexpr std::uint8_t kMechanismStatus[12] = {0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0};
  std::uint8_t header[8] = {};
  Request r(rig.bus, 0, 2, kMechanismStatus, 12, header, 8, kFlagNotify | kFlagDataIn, 2000);
  ASSERT_TRUE(r.run(rig.bus));
  EXPECT_EQ(r.record.status, kStatusError);
  EXPECT_EQ(r.record.targetStatus, kTargetCheckCondition);
  EXPECT_EQ(r.record.sense[kSenseAscByte], 0x44);
  // The device also delivered eight bytes of 0xFF, so a single nonzero byte here would mean that
  // data of a failed command was copied.
  EXPECT_EQ(std::count(std::begin(header), std::end(header), 0), 8);
}

TEST(SgExecution, ThroughTheCommandSet) {
  scsi::testing::RecordingScript script;
  platform::headless::HeadlessPlatform platform(script);
  FakeKernel kernel;
  kernel.addHost(1);
  // Host 1 is the first bus with a CD-type drive, so it is adapter 0 in the calls below; the host
  // number does not carry over.
  kernel.addGeneric(0, "1:0:4:0").respond = [](const std::vector<std::uint8_t>& cdb) {
    Answer a;
    a.afterMs = 10;
    if (cdb[0] == 0x00) {
      a.status = sg::kScsiCheckCondition;
      a.sense = fixedSense(2, kAscMediumNotPresent);
    }
    // Exactly the four bytes that the read below asks for.
    if (cdb[0] == 0xBC) a.data = {'2', '.', '1', '0'};
    return a;
  };
  std::ostringstream err;
  SgPassThrough bus(platform.clock(), kernel, err);
  Transport transport(bus, platform);
  MainCommands main(transport);
  ASSERT_TRUE(transport.supportCheck());
  // The sense code travels the whole way: the device's sense data, the record's sense area, and
  // the return value of the command.
  EXPECT_EQ(main.testUnitReady(0, 4), kAscMediumNotPresent);
  std::uint8_t revision[4] = {};
  EXPECT_EQ(main.memoryRead(0, 4, revision), 1);
  EXPECT_EQ(std::string(revision, revision + 4), "2.10");
  // An address without a device answers at once: no time passes, nothing reaches the driver.
  const std::uint64_t before = kernel.monotonicMs();
  const std::size_t sent = kernel.submitted().size();
  std::uint8_t identity[32] = {};
  // A failed inquiry returns 0, where the successful read above returned 1.
  EXPECT_EQ(main.inquiry(0, 5, identity), 0);
  EXPECT_EQ(main.testUnitReady(0, 5), kSenseNotReadyRetry);  // no such device: not ready, try again
  EXPECT_EQ(kernel.monotonicMs(), before);
  EXPECT_EQ(kernel.submitted().size(), sent);
}

}  // namespace
}  // namespace scsi::fakes
