// The main dialog once the scan found drives: its texts, label, focus and icon, and its commands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "emulator/emulated_bus.h"
#include "platform/headless/headless_window.h"
#include "tests/support/program_fixture.h"

namespace startup_test {
namespace {

using platform::headless::HeadlessWindow;

// Runs the whole program against emulated drives and checks the main dialog through the transcript
// or, while it waits for input, through its live window. DrivesRun prepares the image, the drives
// and the clicks that lead past the terms and notice screens. A test then queues what happens on
// "main", calls run() and reads the transcript afterwards. Everything must be queued before run(),
// which returns only when the program has ended.
constexpr const char* kOneDrive = "The following drive is found.\r\nSelect the target drive, then click \"Update\".";
constexpr const char* kDrives =
    "The following drives are found. Select the target drive, then click \"Update\".";
// One text serves one drive and several, unlike the English pair above.
constexpr const char* kJapaneseInstruction =
    "次の該当ドライブが見つかりました。アップデートする\r\nドライブを選択してください。";

// The base is built first, so its scratch directory is already current when writeImage runs and
// its platform can lend the bus a clock. Declaring run() here hides both overloads of the base,
// hence the qualified call inside it.
struct DrivesRun : ProgramRun {
  explicit DrivesRun(const char* locale, int drives) : ProgramRun(locale), bus(platform.clock()) {
    writeImage({});
    for (int i = 0; i < drives; ++i) {
      emulator::DriveConfig config;
      // Gives each drive an address of its own from target 2 up: three drives sit at 2, 3 and 4.
      config.target = static_cast<std::uint8_t>(2 + i);
      bus.addDrive(config);
    }
    script.click("terms", 1).click("notice", 1);
  }
  int run() { return ProgramRun::run(bus); }
  emulator::EmulatedBus bus;
};

// Leaves the main dialog with Escape at once; what is checked is the snapshot the transcript took
// when the dialog opened.
TEST(MainDialog, TextsByLanguageAndNumberOfDrives) {
  struct Case {
    const char* locale;
    int drives;
    const char* update;
    const char* cancel;
    const char* instruction;
  } cases[] = {
      {"0409", 1, "Update", "Cancel", kOneDrive},
      {"0409", 2, "Update", "Cancel", kDrives},
      {"0411", 1, "実行", "キャンセル", kJapaneseInstruction},
      {"0411", 3, "実行", "キャンセル", kJapaneseInstruction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.locale << " with " << c.drives << " drives");
    DrivesRun run(c.locale, c.drives);
    run.script.then("main", escape());
    EXPECT_EQ(run.run(), 0);
    Transcript t = run.transcript();
    EXPECT_EQ(t.screensOpened(), (std::vector<std::string>{"terms", "notice", "main"}));
    const Json* open = t.lastOpen("main");
    ASSERT_NE(open, nullptr);
    // A copy that isn't const, so that indexing a control that is absent yields null and fails the
    // comparison; on a const object, operator[] with a missing key is undefined.
    Json controls = open->at("controls");
    EXPECT_EQ(controls["1"], c.update);
    EXPECT_EQ(controls["2"], c.cancel);
    EXPECT_EQ(controls["1008"], c.instruction);
    EXPECT_EQ(controls["1012"], "KV930                   ") << "places 8 to 31 of the match key";
    EXPECT_EQ(controls["1011"], "");
    EXPECT_EQ(open->at("lists").at("1001").size(), static_cast<std::size_t>(c.drives));
    // Focus starts on control 2, the Cancel button, not on Update.
    EXPECT_EQ(open->value("focus", Json()), "2");
    EXPECT_TRUE(t.events("msgbox").empty());
  }
}

TEST(MainDialog, EnglishPickedOnTheTermsCarriesToTheMainDialog) {
  DrivesRun run("0411", 1);
  // Drops the two clicks the constructor queued, because the language has to be picked before the
  // terms screen is left.
  run.script = Script();
  // The action changes the selection when the terms screen first waits; the queued SelChange then
  // reports it to the program, and only after that comes the click that moves on.
  run.script.act("terms", [](platform::Dialog& d) { d.comboSelect(1016, 0); })
      .then("terms", command(1016, platform::Notify::SelChange));
  run.script.click("terms", 1).click("notice", 1).then("main", closeBox());
  run.run();
  Transcript t = run.transcript();
  ASSERT_NE(t.lastOpen("notice"), nullptr);
  EXPECT_EQ(t.lastOpen("notice")->at("controls").value("1", ""), "Next");
  ASSERT_NE(t.lastOpen("main"), nullptr);
  EXPECT_EQ(t.lastOpen("main")->at("controls").value("1008", ""), kOneDrive);
}

TEST(MainDialog, WindowDetailsAsTheUserSeesThem) {
  DrivesRun run("0409", 1);
  // Set inside the action once the window is known, and checked after the run. Without it the test
  // would pass if the main dialog never opened, because the checks in the action would not run. A
  // failed ASSERT in there leaves only the lambda.
  bool inspected = false;
  run.script.act("main", [&](platform::Dialog& d) {
    auto* w = dynamic_cast<const HeadlessWindow*>(d.window());
    ASSERT_NE(w, nullptr);
    inspected = true;
    EXPECT_EQ(w->iconId(), 128);
    ASSERT_EQ(w->systemMenuItems().size(), 1u);
    EXPECT_EQ(w->systemMenuItems()[0].first, 16);
    EXPECT_EQ(w->systemMenuItems()[0].second, "Version information(Updater) (&A)...");
    const HeadlessWindow::Control* label = w->control(1012);
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->font.has_value());
    EXPECT_EQ(label->font->face, "arial");
    EXPECT_EQ(label->font->heightPx, 17);
    EXPECT_EQ(label->font->weight, 600);
    EXPECT_EQ(label->font->charset, 0);
    // No drive is selected beforehand, even when only one was found.
    EXPECT_EQ(d.listSelection(1001), -1);
    EXPECT_FALSE(w->control(1002)->visible);
  });
  run.script.then("main", command(2));
  run.run();
  EXPECT_TRUE(inspected);
}

TEST(MainDialog, EmptyVersionMenuRowAddsNoEntry) {
  DrivesRun run("0409", 1);
  run.catalogue.removeRow(101);
  // A start value that can't be mistaken for the expected 0, so an action that never ran fails the
  // test.
  std::size_t items = 99;
  run.script.act("main", [&](platform::Dialog& d) {
    items = dynamic_cast<const HeadlessWindow*>(d.window())->systemMenuItems().size();
  });
  run.script.then("main", escape());
  run.run();
  EXPECT_EQ(items, 0u);
}

// Control 2, Escape and the close box must end the program alike. Each gets a run of its own, with
// a fresh directory and transcript.
TEST(MainDialog, CancelOnlyRequestsTheEnd) {
  for (platform::UserInput input : {command(2), escape(), closeBox()}) {
    DrivesRun run("0409", 1);
    run.script.then("main", input);
    EXPECT_EQ(run.run(), 0);
    Transcript t = run.transcript();
    const std::vector<Json>& lines = t.lines();
    // The quit request, then the main dialog's run ends: closed with no result, and the exit.
    ASSERT_GE(lines.size(), 3u);
    // size() is unsigned, so the subtraction would wrap around on a shorter transcript; the length
    // check above rules that out.
    EXPECT_EQ(lines[lines.size() - 3]["ev"], "quit");
    EXPECT_EQ(lines[lines.size() - 2]["ev"], "screen");
    EXPECT_EQ(lines[lines.size() - 2]["screen"], "main");
    EXPECT_EQ(lines[lines.size() - 2]["action"], "close");
    EXPECT_EQ(lines.back()["ev"], "exit");
  }
}

// Command 0x20 opens nothing, while 16 and 0x1F both open the version box: 0x1F with its low four
// bits cleared is 0x10, which is 16, but 0x20 stays 0x20. The box is closed once by its button and
// once by Enter.
TEST(MainDialog, SystemMenuOpensTheVersionBoxOnlyForItsCommand) {
  DrivesRun run("0409", 1);
  run.script.then("main", {platform::UserInput::SystemCommand, 0x20, platform::Notify::Clicked})
      .then("main", {platform::UserInput::SystemCommand, 16, platform::Notify::Clicked})
      .then("version", command(1))
      .then("main", {platform::UserInput::SystemCommand, 0x1F, platform::Notify::Clicked})
      .then("version", {platform::UserInput::Enter, 0, platform::Notify::Clicked})
      .then("main", escape());
  EXPECT_EQ(run.run(), 0);
  Transcript t = run.transcript();
  // "main" is listed once because the version box opens over it and the dialog isn't opened again
  // afterwards.
  EXPECT_EQ(t.screensOpened(),
            (std::vector<std::string>{"terms", "notice", "main", "version", "version"}));
  const Json* version = t.lastOpen("version");
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(run.script.done());
}

// With no drive on the bus the scan still sends commands, which sets this ending apart from a
// start-up failure, where none are sent. The exit code is 0 here too.
TEST(MainDialog, NoDriveEndsWithTheMessageAndNoMainDialog) {
  DrivesRun run("0409", 0);
  EXPECT_EQ(run.run(), 0);
  Transcript t = run.transcript();
  EXPECT_EQ(t.screensOpened(), (std::vector<std::string>{"terms", "notice"}));
  EXPECT_FALSE(t.events("cdb").empty()) << "the scan ran";
  auto boxes = t.events("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"],
            "No target drive is found.\r\nPlease make sure that the power is on and the interface cable "
            "is properly connected.\r\nPlease shut down the system and turn off and on the power.");
  EXPECT_EQ(boxes[0]["caption"], "Updater");
}

}  // namespace
}  // namespace startup_test
