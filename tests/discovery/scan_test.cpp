// The drive scan: which addresses are probed, which drives are kept, their rows and list entries.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/update_rig.h"

namespace {

using emulator::DriveConfig;
using emulator::field;
using image::ImageClass;
using rig::Rig;

// Builds a drive with only its address and revision set. Vendor, product and kind stay at the
// defaults of `DriveConfig`, which the scan lists as KOLVAR KV930 with kind 240, so a test changes
// just the field it is about.
DriveConfig driveAt(std::uint8_t a, std::uint8_t t, std::string_view revision = "1000") {
  DriveConfig c;
  c.adapter = a;
  c.target = t;
  c.revision = field<4>(revision, 0);
  return c;
}

// The 50-character entry for a KOLVAR KV930 drive with a readable revision.
std::string entryFor(int a, int t, const std::string& revisionShown) {
  // `revisionShown` takes the last five places, so "1.00 " needs its trailing space: 28 characters
  // up to KV930 for one-digit addresses, 11 spaces, 6 for "  Ver." and 5 for the revision make 50.
  // An empty revision leaves an entry of 45.
  return "SCSI Port" + std::to_string(a) + " ID" + std::to_string(t) + " KOLVAR  KV930" +
         std::string(11, ' ') + "  Ver." + revisionShown;
}

// Runs the scan of a main dialog that the user then leaves with Escape.
std::unique_ptr<rig::MainDialog> scan(Rig& r, ImageClass c = ImageClass::Image256K) {
  // The answer must be queued before `run`, which returns only once the dialog has been left.
  r.script.then("main", rig::escape());
  return r.run(c);
}

// The drives are added in the reverse of scan order, so the expected list can come only from the
// order of probing, adapter first and then target.
TEST(DriveScan, TwoDrivesAreListedInScanOrderWithTheirRows) {
  Rig r;
  r.bus.addDrive(driveAt(1, 3, "1020"));
  r.bus.addDrive(driveAt(0, 5, "1000"));
  auto dlg = scan(r);

  EXPECT_TRUE(dlg->found);
  const std::vector<std::string> expected = {entryFor(0, 5, "1.00 "), entryFor(1, 3, "1.02 ")};
  EXPECT_EQ(r.driveList(), expected);
  EXPECT_EQ(expected[0].size(), 50u);  // the whole template, nothing beyond it
  const run::ProgramState& s = dlg->state();
  ASSERT_EQ(s.driveCount, 2);
  EXPECT_EQ(s.adapter[0], 0);
  EXPECT_EQ(s.target[0], 5);
  EXPECT_EQ(s.adapter[1], 1);
  EXPECT_EQ(s.target[1], 3);
  EXPECT_EQ(s.kind[0], 240);
  EXPECT_EQ(s.kind[1], 240);
  // The row keeps the four characters as the drive gave them; only the list entry has the dot and
  // drops the fourth.
  EXPECT_STREQ(s.revision[0], "1000");
  EXPECT_STREQ(s.revision[1], "1020");
  // The match key stays in the identification buffer.
  EXPECT_EQ(std::string(s.identification, 32), "KOLVAR  KV930" + std::string(19, ' '));
}

// The key state counts for one entry at a time. The hook changes it at each read, so of three
// drives with revision 1020 the first shows 1.020 and the others 1.02 with a space in the fourth
// character's place.
TEST(DriveScan, FourthRevisionCharacterOnlyForTheEntryBuiltWhileAllThreeKeysAreHeld) {
  Rig r;
  r.bus.addDrive(driveAt(1, 3, "1020"));
  r.bus.addDrive(driveAt(2, 0, "1020"));
  r.bus.addDrive(driveAt(3, 0, "1020"));
  r.script.keyboardHook = [&r](int read) {
    if (read == 0) r.platform.setKeys({true, true, true});
    if (read == 1) r.platform.setKeys({true, false, true});  // Ctrl let go: two keys do not count
    if (read == 2) r.platform.setKeys({});
  };
  scan(r);

  const std::vector<std::string> expected = {entryFor(1, 3, "1.020"), entryFor(2, 0, "1.02 "),
                                             entryFor(3, 0, "1.02 ")};
  EXPECT_EQ(r.driveList(), expected);
  EXPECT_EQ(r.events("keys").size(), 3u);  // read once per matched drive
}

TEST(DriveScan, OnlyTheFamilyIdentityIsListed) {
  struct Case {
    const char* name;
    // A value with a zero byte inside needs the string constructor that takes a length; from a
    // plain literal it would end at that byte.
    std::string vendor;   // 8 bytes as given (zero bytes kept)
    std::string product;  // 16 bytes
    bool listed;
    // Left empty where `listed` is false; the check then expects an empty list.
    std::string entry;
  };
  const std::string kv930 = "KV930" + std::string(11, ' ');
  const Case cases[] = {
      {"exact", "KOLVAR  ", kv930, true, entryFor(0, 2, "1.00 ")},
      {"model name continued", "KOLVAR  ", "KV9301" + std::string(10, ' '), false, ""},
      {"vendor ended by a zero byte", std::string("KOLVAR\0 ", 8), kv930, false, ""},
      {"vendor in lower case", "kolvar  ", kv930, false, ""},
      {"a suffix after the space still matches", "KOLVAR  ", "KV930 PLUS" + std::string(6, ' '), true,
       "SCSI Port0 ID2 KOLVAR  KV930 PLUS" + std::string(6, ' ') + "  Ver.1.00 "},
      {"bytes above 7Fh show as Western characters", "KOLVAR  ", "KV930 \xC9" + std::string(9, ' '), true,
       "SCSI Port0 ID2 KOLVAR  KV930 \xC3\x89" + std::string(9, ' ') + "  Ver.1.00 "},
      {"a zero byte in the product ends the entry", "KOLVAR  ", std::string("KV930 X\0ABCDEFGH", 16), true,
       "SCSI Port0 ID2 KOLVAR  KV930 X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    DriveConfig d = driveAt(0, 2);
    d.vendor = field<8>(c.vendor);
    d.product = field<16>(c.product);
    r.bus.addDrive(d);
    auto dlg = scan(r);
    EXPECT_EQ(dlg->found, c.listed);
    EXPECT_EQ(r.driveList(), c.listed ? std::vector<std::string>{c.entry} : std::vector<std::string>{});
  }
}

// Two drives sit just outside the range, at target 7 and at adapter 4, and one at its last
// address, adapter 3 target 6. Only the last may be listed.
TEST(DriveScan, ProbesAdapters0To3AndTargets0To6InOrderAndNothingElse) {
  Rig r;
  r.bus.setSupportInfo(1, 8);
  r.bus.addDrive(driveAt(0, 7));
  r.bus.addDrive(driveAt(4, 0));
  r.bus.addDrive(driveAt(3, 6));
  auto dlg = scan(r);

  EXPECT_EQ(r.driveList(), std::vector<std::string>{entryFor(3, 6, "1.00 ")});
  std::vector<std::pair<int, int>> probed;
  for (const rig::Json& j : r.events("cdb")) {
    const int a = j["adapter"], t = j["target"];
    // INQUIRY for 20h = 32 bytes: the 8-byte header, 8 of vendor and 16 of product. The bounds
    // below hold for every command sent, not just this one.
    if (j["cdb"] == "12 00 00 00 20 00") probed.emplace_back(a, t);
    EXPECT_LT(a, 4);
    EXPECT_LT(t, 7);
  }
  std::vector<std::pair<int, int>> expected;
  for (int a = 0; a < 4; ++a)
    for (int t = 0; t < 7; ++t) expected.emplace_back(a, t);
  EXPECT_EQ(probed, expected);
}

// Drives come and go: every scan, the rescan too, first has the back end look at the machine anew.
TEST(DriveScan, EveryScanStartsWithTheBusLookedAtAnew) {
  Rig r;
  // The image has the same revision as the drive, so pressing Update writes nothing and leads
  // straight to the second scan.
  r.image(ImageClass::Image256K, "2KQ9");
  r.bus.addDrive(driveAt(0, 2, "2KQ9"));
  r.pressUpdate();  // the drive is up to date: the list is made anew
  r.script.then("main", rig::escape());
  r.run(ImageClass::Image256K);
  const std::size_t scan = 28 * 3 + 1;  // every address, and the drive's revision
  // Each element is the number of commands sent when the back end was refreshed: 0 before the
  // first scan, 28 * 3 + 1 = 85 before the second. A refresh made after a scan's first probe would
  // show a higher number.
  EXPECT_EQ(r.machine.sentAtRefresh, (std::vector<std::size_t>{0, scan}));
  EXPECT_EQ(r.machine.sent, 2 * scan);
}

// The bus is empty, so no revision read comes between the probes and the commands fall into 28
// groups of three.
TEST(DriveScan, EveryAddressGetsTwoTestUnitReadyBeforeItsInquiry) {
  Rig r;
  scan(r);
  const std::vector<std::string> cdbs = r.cdbs();
  ASSERT_EQ(cdbs.size(), 28u * 3);
  for (std::size_t i = 0; i < cdbs.size(); i += 3) {
    EXPECT_EQ(cdbs[i], "00 00 00 00 00 00");
    EXPECT_EQ(cdbs[i + 1], "00 00 00 00 00 00");
    EXPECT_EQ(cdbs[i + 2], "12 00 00 00 20 00");
  }
}

// The 512K class wraps the revision read in a pair of FE commands, 01 before and 00 after; the
// other two classes send the read alone.
TEST(DriveScan, KindCodeAndRevisionReadByImageClass) {
  struct Case {
    ImageClass imageClass;
    emulator::ImageKind driveKind;
    std::uint8_t kind;
    std::vector<std::string> afterInquiry;
  };
  const std::string read = "BC 00 00 04 FF C8 00 04 00 00 00 00";
  const Case cases[] = {
      {ImageClass::Image256K, emulator::ImageKind::Image256K, 240, {read}},
      {ImageClass::Image256KPrep, emulator::ImageKind::Image256KPrep, 187, {read}},
      {ImageClass::Image512K, emulator::ImageKind::Image512K, 254,
       {"FE 01 00 00 00 00 00 00 00 00 00 00", read, "FE 00 00 00 00 00 00 00 00 00 00 00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Rig r;
    DriveConfig d = driveAt(0, 0, "1020");
    d.kind = c.driveKind;
    r.bus.addDrive(d);
    auto dlg = scan(r, c.imageClass);
    EXPECT_EQ(dlg->state().kind[0], c.kind);
    EXPECT_STREQ(dlg->state().revision[0], "1020");
    const std::vector<std::string> cdbs = r.cdbs();
    // The drive is at the first address, so commands 0 to 2 are its two TEST UNIT READY and its
    // INQUIRY, and what the class adds starts at index 3. The size is asserted first because the
    // iterators below would otherwise run past the end.
    ASSERT_GE(cdbs.size(), 3 + c.afterInquiry.size());
    EXPECT_EQ(std::vector<std::string>(cdbs.begin() + 3, cdbs.begin() + 3 + static_cast<long>(c.afterInquiry.size())),
              c.afterInquiry);
  }
}

TEST(DriveScan, ADriveWhoseRevisionCannotBeReadShowsNoRevision) {
  // The first drive's revision is read; the second drive's read fails or brings only part of the
  // revision. Its row and entry show none: neither the first drive's revision nor a part of its own.
  struct Case {
    const char* name;
    emulator::Outcome outcome;
  };
  emulator::Outcome refused;
  // In SCSI sense data 24h means an invalid field in the CDB.
  refused.asc = 0x24;
  emulator::Outcome twoBytes;
  twoBytes.data = std::vector<std::uint8_t>{'1', '0'};
  emulator::Outcome nothing;
  nothing.data = std::vector<std::uint8_t>{};
  for (const Case& c : {Case{"refused", refused}, Case{"two of four bytes", twoBytes}, Case{"no byte", nothing}}) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.bus.addDrive(driveAt(0, 1, "1020"));
    DriveConfig broken = driveAt(0, 3, "1030");
    emulator::FaultRule rule;
    // The fault covers the revision read only. The drive still answers its INQUIRY, so it stays in
    // the list.
    rule.opcode = 0xBC;
    rule.outcome = c.outcome;
    broken.faults.push_back(rule);
    r.bus.addDrive(broken);
    auto dlg = scan(r);

    // The second entry ends right after "Ver.", with no padding for the revision.
    const std::vector<std::string> expected = {entryFor(0, 1, "1.02 "), entryFor(0, 3, "")};
    EXPECT_EQ(r.driveList(), expected);
    EXPECT_STREQ(dlg->state().revision[1], "");
  }
}

TEST(DriveScan, NoDriveFound) {
  Rig r;
  DriveConfig foreign = driveAt(0, 2);
  // Only the product differs from a listed drive: this one answers the INQUIRY but fails the
  // match, so neither a row nor an entry is made for it.
  foreign.product = field<16>("XR-200");
  r.bus.addDrive(foreign);
  auto dlg = scan(r);
  EXPECT_FALSE(dlg->found);
  EXPECT_EQ(dlg->state().driveCount, 0);
  EXPECT_TRUE(r.driveList().empty());
}

}  // namespace
