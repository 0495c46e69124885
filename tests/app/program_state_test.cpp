// What the start-up leaves in the main dialog's state: the class flags the scan and the Update
// command read, the image version for the notice screen, the identification patterns.
#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "app/drive_select_dlg.h"
#include "emulator/emulated_bus.h"
#include "tests/support/program_fixture.h"

namespace startup_test {
namespace {

// Checks the state that start-up leaves behind, for images of different sizes and products. Each
// case writes an image, runs CDriveSelectDlg on an emulated bus and reads dlg.state() from an
// action on the main screen, while the dialog is still open. In each case exactly one of the flags
// prep, k256 and k512 is 1. The last test follows the version bytes to the notice screen instead.
struct ClassCase {
  const char* name;
  std::size_t size;
  const char* prepRow;  // row 150, or null for the built-in one
  std::uint8_t prep, k256, k512;
  std::uint8_t kind;
};

// Only a size of exactly 0x80000 counts as 512 KiB: 0x80001 falls back to the 256 KiB flag, as
// 0x40001 does. The other row 150 turns 0x40000 into the preparation class but doesn't override
// 512 KiB.
TEST(ProgramState, ClassFlagsVersionAndPatternsAfterStartup) {
  const ClassCase cases[] = {
      {"256 KiB", 0x40000, nullptr, 0, 1, 0, 240},
      {"longer than 256 KiB", 0x40001, nullptr, 0, 1, 0, 240},
      {"512 KiB", 0x80000, nullptr, 0, 0, 1, 254},
      {"512 KiB even when the product selects preparation", 0x80000, "KV730  ", 0, 0, 1, 254},
      {"preparation by another row 150", 0x40000, "KV730  ", 1, 0, 0, 187},
      {"one byte past 512 KiB", 0x80001, nullptr, 0, 1, 0, 240},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig;
    ScratchDir dir;
    if (c.prepRow) rig.catalogue.setRow(150, c.prepRow);
    image::ImageSpec recipe;
    recipe.size = c.size;
    recipe.version = "2KQ9";
    writeImage(recipe);
    emulator::EmulatedBus bus(rig.platform.clock());
    emulator::DriveConfig drive;
    if (c.k512) drive.kind = emulator::ImageKind::Image512K;
    bus.addDrive(drive);
    // The rig's own transport is tied to its empty bus, so a second set of services is built over
    // the emulated one; platform and catalogue stay the rig's.
    scsi::Transport transport(bus, rig.platform);
    scsi::MainCommands mainCommands(transport);
    scsi::TransferCommands transferCommands(transport);
    run::Services services{rig.platform, transport, mainCommands, transferCommands, rig.catalogue};

    app::CDriveSelectDlg dlg(services);
    bool reached = false;
    rig.script.click("terms", 1).click("notice", 1);
    rig.script.act("main", [&](platform::Dialog&) {
      reached = true;
      const run::ProgramState& s = dlg.state();
      EXPECT_EQ(s.image256KPrep, c.prep);
      EXPECT_EQ(s.image256K, c.k256);
      EXPECT_EQ(s.image512K, c.k512);
      EXPECT_EQ(s.imageVersion, (std::array<std::uint8_t, 4>{'2', 'K', 'Q', '9'}));
      EXPECT_STREQ(s.vendorPattern, "KOLVAR  ");
      EXPECT_STREQ(s.productPattern, "KV730   ");
      // Checked first because kind[0] means something only when a drive was found.
      ASSERT_EQ(s.driveCount, 1);
      EXPECT_EQ(s.kind[0], c.kind);
    });
    rig.script.then("main", escape());
    dlg.doModal();
    EXPECT_TRUE(reached);
  }
}

TEST(ProgramState, ImageVersionReachesTheNoticeScreen) {
  ProgramRun run;
  image::ImageSpec recipe;
  // The explicit length keeps the three zero bytes; without it the string would end after "1".
  recipe.version = std::string("1\0\0\0", 4);
  writeImage(recipe);
  run.platform.setKeys({true, true, true});
  run.script.click("terms", 1).click("notice", 2);
  run.run();
  Transcript t = run.transcript();
  ASSERT_NE(t.lastOpen("notice"), nullptr);
  EXPECT_EQ(t.lastOpen("notice")->at("controls").value("1018", "?"), "Ver.1.");
}

}  // namespace
}  // namespace startup_test
