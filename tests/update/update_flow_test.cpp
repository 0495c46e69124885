// The Update command: the selection, the version decision, the media loop, the cancelled transfer,
// the verification and the image that changed under the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/update_rig.h"
#include "update/result_dlg.h"

namespace {

using emulator::DriveConfig;
using emulator::field;
using image::ImageClass;
using rig::Rig;
namespace cdb = rig::cdb;

// The default revision "1000" counts as older than the "2KQ9" image, so a test that isn't about
// versions gets its update without holding keys. A test that wants the refusal or the override
// passes "2KQ9" instead.
DriveConfig drive(std::string_view revision = "1000") {
  DriveConfig d;
  d.revision = field<4>(revision, 0);
  return d;
}

// Only whole strings match, so a command that differs in one operand byte is not counted. Each
// comparison adds 0 or 1.
std::size_t count(const std::vector<std::string>& cdbs, const std::string& c) {
  std::size_t n = 0;
  for (const std::string& s : cdbs) n += s == c;
  return n;
}

// The script presses the button through command(1) directly, without selecting a drive first,
// although one is on the bus. The command has to stop at the message box, before the image and
// before the drive.
TEST(UpdateCommand, NothingSelectedOnlyAsksForASelection) {
  const std::pair<int, std::string> languages[] = {
      {200, "Please click the \"Update\" button after selecting the drive."},
      {411, "ドライブを選択してから実行ボタンを押してください"},
  };
  for (const auto& [language, text] : languages) {
    SCOPED_TRACE(language);
    Rig r;
    r.bus.addDrive(drive());
    // No image at all: the command must not get as far as opening it.
    std::size_t mark = 0;
    // The callback runs just before the press, so the mark separates the start-up scan from what
    // the command sends. Without it the scan's own commands would make the empty check below fail.
    r.script.then("main", rig::command(1), [&] {
      mark = r.lineCount();
      // A non-zero value is planted here so that the 0 expected at the end shows that the command
      // clears the status even when it refuses to go on.
      r.current->state().updateStatus.set(12);
    });
    r.script.then("main", rig::escape());
    auto dlg = r.run(ImageClass::Image256K, language);
    EXPECT_EQ(r.messageBoxes(), std::vector<std::string>{text});
    EXPECT_TRUE(r.cdbs(mark).empty());
    EXPECT_EQ(dlg->state().updateStatus.value(), 0);
    EXPECT_EQ(r.screensOpened(), std::vector<std::string>{"main"});
  }
}

// A newer image goes ahead by itself. An equal or older one needs Shift and Alt held together, and
// either key alone changes nothing. For example, image "1000" against drive "2KQ9" is refused, but
// goes through with both keys down.
TEST(UpdateCommand, VersionDecision) {
  struct Case {
    const char* name;
    std::string imageVersion, driveRevision;
    platform::KeyState keys;
    bool updates;
  };
  // In the key triples the first value is Shift and the third is Alt, as the row names show. The
  // two single-key rows are there to catch a test that accepts either key instead of both.
  const Case cases[] = {
      {"newer image", "2KQ9", "1000", {}, true},
      {"equal version", "2KQ9", "2KQ9", {}, false},
      {"equal version, Shift+Alt", "2KQ9", "2KQ9", {true, false, true}, true},
      {"equal version, Shift only", "2KQ9", "2KQ9", {true, false, false}, false},
      {"equal version, Alt only", "2KQ9", "2KQ9", {false, false, true}, false},
      {"older image", "1000", "2KQ9", {}, false},
      {"older image, Shift+Alt", "1000", "2KQ9", {true, false, true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.image(ImageClass::Image256K, c.imageVersion);
    DriveConfig d = drive(c.driveRevision);
    d.postUpdateRevision = field<4>("2KQ9");
    r.bus.addDrive(d);
    std::size_t mark = 0;
    // The keys go down in the callback of the press, not during start-up, so the result depends on
    // what the command reads at that moment.
    r.pressUpdate(&mark, 0, [&] { r.platform.setKeys(c.keys); });
    if (c.updates) {
      r.script.click("transfer", 1).click("result", 1);
    } else {
      // A refusal leaves the main screen open, so the script has to close it. In the updating rows
      // the click on the result screen ends the run and no Escape is queued.
      r.script.then("main", rig::escape());
    }
    auto dlg = r.run(ImageClass::Image256K);
    if (c.updates) {
      EXPECT_EQ(r.screensOpened(), (std::vector<std::string>{"main", "transfer", "result"}));
      EXPECT_EQ(dlg->state().updateStatus.value(), 0);
      EXPECT_TRUE(r.messageBoxes().empty());
    } else {
      EXPECT_EQ(r.messageBoxes(), std::vector<std::string>{"The selected drive's firmware is the latest version!"});
      EXPECT_EQ(r.screensOpened(), std::vector<std::string>{"main"});
      // Back to a fresh list: every address probed again, focus on Cancel.
      const std::vector<std::string> after = r.cdbs(mark);
      EXPECT_EQ(count(after, cdb::kInquiry), 28u);
      // Each of the 28 addresses gets two TEST UNIT READY and one INQUIRY, whether or not a drive
      // answers. The one drive found adds its revision read, so 28 * 3 + 1 = 85 commands.
      EXPECT_EQ(after.size(), 28u * 3 + 1);  // the scan and the one memory read of the drive found
      EXPECT_EQ(r.driveList().size(), 1u);
    }
  }
}

TEST(UpdateCommand, MediaLoop) {
  struct Case {
    const char* name;
    bool medium, trayOpen;
    // What the user does at each message box (by its index).
    std::function<void(emulator::EmulatedDrive&, int)> atBox;
    std::vector<std::string> boxes;
    std::vector<std::uint32_t> waits;
    std::string commands;  // U: TEST UNIT READY, T: the tray query
    std::vector<emulator::FaultRule> faults = {};
  };
  emulator::Outcome notReady;
  notReady.asc = 0x04;
  // Answers near the expected ones that are not them: the loop goes round again after its pause.
  emulator::Outcome asc02;
  asc02.asc = 0x02;
  emulator::Outcome asc01;
  asc01.asc = 0x01;
  const Case cases[] = {
      {"empty and closed", false, false, {}, {}, {}, "UUTUU"},
      {"the medium check answers ASC 02h", false, false, {}, {}, {1000}, "UUTUU" "UUTUU", {{0x00, 6, asc02}}},
      {"the tray query answers 01h", false, false, {}, {}, {1000}, "UUT" "UUTUU", {{0xCB, 1, asc01}}},
      {"disc taken out after the message", true, false,
       [](emulator::EmulatedDrive& d, int) { d.setMedium(false); }, {"Please take out the media."}, {3000},
       "UUTUU" "UUT" "UUTUU"},
      {"tray open at the first check", false, true, [](emulator::EmulatedDrive& d, int) { d.setTrayOpen(false); },
       {"Close the tray."}, {}, "UUT" "UUTUU"},
      {"disc taken out with the tray left open, then closed", true, false,
       [](emulator::EmulatedDrive& d, int i) {
         if (i == 0) {
           d.setMedium(false);
           d.setTrayOpen(true);
         } else {
           d.setTrayOpen(false);
         }
       },
       {"Please take out the media.", "Close the tray."}, {3000}, "UUTUU" "UUT" "UUT" "UUTUU"},
      // The scan sent two TEST UNIT READY: the sixth is the second of the medium check.
      {"drive not ready at the medium check", false, false, {}, {}, {1000}, "UUTUU" "UUTUU",
       {{0x00, 6, notReady}}},
      {"tray query not ready after the removal request", true, false,
       [](emulator::EmulatedDrive& d, int) { d.setMedium(false); }, {"Please take out the media."}, {3000, 1000},
       "UUTUU" "UUT" "UUT" "UUTUU", {{0xCB, 2, notReady}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.image(ImageClass::Image256K);
    DriveConfig cfg = drive();
    cfg.medium = c.medium;
    cfg.trayOpen = c.trayOpen;
    cfg.faults = c.faults;
    emulator::EmulatedDrive& d = r.bus.addDrive(cfg);
    r.script.messageBoxHook = [&](int i, std::string_view) {
      if (c.atBox) c.atBox(d, i);
    };
    std::size_t mark = 0;
    r.pressUpdate(&mark);
    r.script.then("transfer", rig::escape());
    r.script.then("main", rig::escape());
    r.run(ImageClass::Image256K);
    EXPECT_EQ(r.messageBoxes(), c.boxes);
    std::vector<std::uint32_t> waits;
    for (const rig::Json& j : r.events("wait")) waits.push_back(j["ms"]);
    EXPECT_EQ(waits, c.waits);
    std::string commands;
    for (const std::string& sent : r.cdbs(mark)) {
      if (sent == cdb::kAllowRemoval) break;  // the transfer was cancelled: it sent nothing
      commands += sent == cdb::kTestUnitReady ? "U" : sent == cdb::kStatusQuery ? "T" : "?";
    }
    EXPECT_EQ(commands, c.commands);
    // Every box comes before the transfer screen opens.
    EXPECT_EQ(r.screensOpened(), (std::vector<std::string>{"main", "transfer"}));
    for (const rig::Json& j : r.events("msgbox")) EXPECT_LT(j["t"], r.opened("transfer")["t"]);
  }
}

// The fault numbers count the queries this drive receives. Query 1 fails in the command and costs
// 1000 ms, query 2 repeats it and succeeds, and query 3 is the transfer's first and fails without
// a pause.
TEST(UpdateCommand, UnexpectedTrayAnswersPauseASecondInTheCommandButNotInTheTransfer) {
  Rig r;
  r.image(ImageClass::Image256K);
  DriveConfig d = drive();
  emulator::Outcome notReady;
  notReady.asc = 0x04;
  // The first vendor status query of the Update command and the first one of the transfer.
  d.faults.push_back({0xCB, 1, notReady});
  d.faults.push_back({0xCB, 3, notReady});
  r.bus.addDrive(d);
  r.pressUpdate();
  r.script.click("transfer", 1).click("result", 1);
  auto dlg = r.run(ImageClass::Image256K);
  std::vector<std::uint32_t> waits;
  for (const rig::Json& j : r.events("wait")) waits.push_back(j["ms"]);
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{1000, 3000}));  // the 3000 ms is the settle after the pages
  // In the transfer the busy cursor shows instead, and the loop goes on at once.
  const std::vector<rig::Json> lines = r.lines();
  int queries = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // The counter stands last in the condition, so it rises only for status queries. The checks
    // below run for the third one alone, the query that was made to fail in the transfer.
    if (lines[i]["ev"] != "cdb" || lines[i]["cdb"] != cdb::kStatusQuery || ++queries != 3) continue;
    EXPECT_EQ(lines[i + 1]["ev"], "cursor");
    EXPECT_EQ(lines[i + 1]["shape"], "busy");
    EXPECT_EQ(lines[i + 2]["ev"], "cdb");
  }
  // If fewer than three queries were sent, the expectations inside the loop would never run and
  // the test would pass without checking anything.
  EXPECT_GE(queries, 3);
  EXPECT_EQ(dlg->state().updateStatus.value(), 0);
}

// The disc goes in after the Update command has finished its own media loop. The transfer must
// therefore repeat the check when Proceed is pressed, not rely on the earlier result.
TEST(UpdateCommand, DiscInsertedBeforeProceedIsCaughtByTheTransfer) {
  Rig r;
  r.image(ImageClass::Image256K);
  emulator::EmulatedDrive& d = r.bus.addDrive(drive());
  // Taking the disc out at the box lets the transfer's loop finish. With the disc left in, the
  // request would come again.
  r.script.messageBoxHook = [&](int, std::string_view) { d.setMedium(false); };
  r.pressUpdate();
  r.script.then("transfer", rig::command(1), [&] { d.setMedium(true); });
  r.script.click("result", 1);
  auto dlg = r.run(ImageClass::Image256K);
  // This has to be an ASSERT, since the next line reads the first box event and there would be
  // none to read after a failure.
  ASSERT_EQ(r.messageBoxes(), std::vector<std::string>{"Please take out the media."});
  const std::uint64_t boxAt = r.events("msgbox")[0]["t"];
  // The time order shows that the box belongs to the transfer: had the command's own loop raised
  // it, it would come before the transfer screen.
  EXPECT_GT(boxAt, r.opened("transfer")["t"].get<std::uint64_t>());
  EXPECT_EQ(r.events("wait")[0]["ms"], 3000);
  EXPECT_EQ(dlg->state().updateStatus.value(), 0);
}

TEST(UpdateCommand, TrayOpenedBeforeProceedIsCaughtByTheTransfer) {
  for (ImageClass c : {ImageClass::Image256K, ImageClass::Image512K}) {
    SCOPED_TRACE(c == ImageClass::Image512K ? "254" : "240");
    Rig r;
    r.image(c);
    DriveConfig cfg = drive();
    // The drive's kind has to follow the image class, so that each class is tried against a drive
    // of its own kind.
    cfg.kind = c == ImageClass::Image512K ? emulator::ImageKind::Image512K : emulator::ImageKind::Image256K;
    emulator::EmulatedDrive& d = r.bus.addDrive(cfg);
    r.script.messageBoxHook = [&](int, std::string_view) { d.setTrayOpen(false); };
    r.pressUpdate();
    r.script.then("transfer", rig::command(1), [&] { d.setTrayOpen(true); });
    r.script.click("result", 1);
    auto dlg = r.run(c);
    ASSERT_EQ(r.messageBoxes(), std::vector<std::string>{"Close the tray."});
    EXPECT_GT(r.events("msgbox")[0]["t"].get<std::uint64_t>(), r.opened("transfer")["t"].get<std::uint64_t>());
    std::vector<std::uint32_t> waits;
    for (const rig::Json& j : r.events("wait")) waits.push_back(j["ms"]);
    EXPECT_EQ(waits, std::vector<std::uint32_t>{3000});  // only the settle after the pages
    EXPECT_EQ(dlg->state().updateStatus.value(), 0);
  }
}

// Cancelling must undo the hold on the disc, then bring back a fresh list with the focus on
// Cancel, without ending the program.
TEST(UpdateCommand, CancelledTransferAllowsRemovalAndRescans) {
  Rig r;
  r.image(ImageClass::Image256K);
  r.bus.addDrive(drive());
  std::size_t mark = 0;
  r.pressUpdate(&mark);
  r.script.then("transfer", rig::enter());
  // 99 and 0 are placeholders that differ from the expected values, so the checks fail if the
  // callback on the main screen never runs.
  std::uint8_t kindAfter = 99;
  int focusAfter = 0;
  r.script.then("main", rig::escape(), [&] {
    kindAfter = r.current->state().kind[0];
    focusAfter = r.current->focus();
  });
  r.run(ImageClass::Image256K);
  const std::vector<std::string> after = r.cdbs(mark);
  ASSERT_GE(after.size(), 6u);
  // The media loop of a closed, empty drive is five commands, "UUTUU" at indexes 0 to 4. Index 5
  // is therefore the first command after it, and the size check above keeps this access within the
  // vector.
  EXPECT_EQ(after[5], cdb::kAllowRemoval);  // right after the Update command's media loop
  EXPECT_EQ(count(after, cdb::kInquiry), 28u);
  EXPECT_EQ(kindAfter, 240);  // the rescan writes the kind code anew
  EXPECT_EQ(focusAfter, run::main_ids::kCancel);
  EXPECT_EQ(r.screensOpened(), (std::vector<std::string>{"main", "transfer"}));
  EXPECT_EQ(r.events("quit").size(), 1u);  // only the Escape on the main screen
}

// A prompt left by Esc or its close box instead of OK is the cancel of the loop it belongs to: in the
// Update command's check back to a fresh list with nothing more sent, in the transfer's own check the
// transfer screen's Cancel (the removal allowed, then the list). OK goes round again as ever.
TEST(MediaPrompts, ClosedByEscOrTheCloseBoxCancelThatLoop) {
  struct Case {
    const char* name;
    bool beforeProceed;  // the prompt comes from the transfer's check
    bool trayOpen;       // the tray prompt, else the removal request
    platform::BoxAnswer answer;
  };
  const Case cases[] = {
      {"removal request in the Update command, Esc", false, false, platform::BoxAnswer::Escape},
      {"tray prompt in the Update command, close box", false, true, platform::BoxAnswer::CloseBox},
      {"removal request in the transfer, close box", true, false, platform::BoxAnswer::CloseBox},
      {"tray prompt in the transfer, Esc", true, true, platform::BoxAnswer::Escape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.image(ImageClass::Image256K);
    emulator::EmulatedDrive& d = r.bus.addDrive(drive());
    const auto spoil = [&d, &c] { c.trayOpen ? d.setTrayOpen(true) : d.setMedium(true); };
    r.script.messageBoxAnswer = [&](int, std::string_view) { return c.answer; };
    std::size_t mark = 0;
    r.pressUpdate(&mark, 0, c.beforeProceed ? std::function<void()>{} : spoil);
    if (c.beforeProceed) r.script.then("transfer", rig::command(1), spoil);
    int focusAfter = 0;
    r.script.then("main", rig::escape(), [&] { focusAfter = r.current->focus(); });
    auto dlg = r.run(ImageClass::Image256K);
    ASSERT_EQ(r.messageBoxes().size(), 1u);
    const std::vector<rig::Json> answers = r.events("msgbox_answer");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["answer"], c.answer == platform::BoxAnswer::Escape ? "escape" : "close");
    EXPECT_TRUE(r.events("wait").empty()) << "no removal pause after a closed box";
    EXPECT_EQ(r.screensOpened(), c.beforeProceed ? (std::vector<std::string>{"main", "transfer"})
                                                 : std::vector<std::string>{"main"});
    // After the box: at most the allowed removal, then the rescan; no page write, no download.
    const std::vector<std::string> after = r.cdbs(mark);
    std::size_t boxLine = 0;
    while (boxLine < r.lineCount() && r.lines()[boxLine]["ev"] != "msgbox") ++boxLine;
    const std::vector<std::string> sentAfterBox = r.cdbs(boxLine);
    ASSERT_FALSE(sentAfterBox.empty());
    EXPECT_EQ(sentAfterBox.front() == cdb::kAllowRemoval, c.beforeProceed);
    EXPECT_EQ(count(sentAfterBox, cdb::kInquiry), 28u);
    for (const std::string& sent : after) EXPECT_NE(sent.substr(0, 2), "F0") << "a page write";
    EXPECT_EQ(focusAfter, run::main_ids::kCancel);
    EXPECT_EQ(dlg->state().updateStatus.value(), 0);
  }
}

// A quit requested while a prompt is up (a hangup, a signal) ends its loop at once as a closed box
// does, but nothing more goes to the bus than the transfer's Cancel allowing the removal: every box
// answers OK once the program is ending, so a loop that asked again would never end. The drive goes
// away at its 60th TEST UNIT READY, so that a loop that goes on shows in the commands, not as a hang.
TEST(MediaPrompts, AQuitAtAPromptEndsThatLoopAndSendsNoMore) {
  struct Case {
    const char* name;
    bool beforeProceed;  // the prompt comes from the transfer's check
    bool trayOpen;       // the tray prompt, else the removal request
  };
  const Case cases[] = {
      {"removal request in the Update command", false, false},
      {"tray prompt in the Update command", false, true},
      {"removal request in the transfer", true, false},
      {"tray prompt in the transfer", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.image(ImageClass::Image256K);
    DriveConfig config = drive();
    emulator::Outcome vanish;
    vanish.vanishAfter = true;
    config.faults.push_back(rig::fault(0x00, 60, vanish));
    emulator::EmulatedDrive& d = r.bus.addDrive(config);
    const auto spoil = [&d, &c] { c.trayOpen ? d.setTrayOpen(true) : d.setMedium(true); };
    r.script.messageBoxHook = [&](int, std::string_view) { r.platform.requestQuit(1); };
    std::size_t mark = 0;
    r.pressUpdate(&mark, 0, c.beforeProceed ? std::function<void()>{} : spoil);
    if (c.beforeProceed) r.script.then("transfer", rig::command(1), spoil);
    auto dlg = r.run(ImageClass::Image256K);
    ASSERT_EQ(r.messageBoxes().size(), 1u);
    EXPECT_TRUE(r.events("wait").empty()) << "no removal pause once the program is ending";
    std::size_t boxLine = 0;
    while (boxLine < r.lineCount() && r.lines()[boxLine]["ev"] != "msgbox") ++boxLine;
    EXPECT_EQ(r.cdbs(boxLine), c.beforeProceed ? std::vector<std::string>{cdb::kAllowRemoval}
                                               : std::vector<std::string>{});
    EXPECT_EQ(r.screensOpened(), c.beforeProceed ? (std::vector<std::string>{"main", "transfer"})
                                                 : std::vector<std::string>{"main"});
    EXPECT_EQ(r.events("quit").size(), 1u);
    EXPECT_EQ(dlg->state().updateStatus.value(), 0);
  }
}

// A drive that answers the tray query the same unexpected way for good turns either loop for 2 minutes
// of virtual time, then the update ends as for a drive that went away: 130, the power-cycle advice
// after its pause, the reason in the transcript, and nothing of the download sent.
TEST(MediaLoops, NothingButUnexpectedAnswersForTwoMinutesEndsAsADriveGone) {
  emulator::Outcome notReady;
  notReady.asc = 0x04;
  for (const bool inTransfer : {false, true}) {
    SCOPED_TRACE(inTransfer ? "the transfer's loop" : "the Update command's loop");
    Rig r;
    r.image(ImageClass::Image256K);
    emulator::EmulatedDrive& d = r.bus.addDrive(drive());
    const auto stick = [&] { d.addFault({0xCB, 0, notReady}); };
    r.pressUpdate(nullptr, 0, inTransfer ? std::function<void()>{} : stick);
    if (inTransfer) r.script.then("transfer", rig::command(1), stick);
    r.script.click("result", 1);
    auto dlg = r.run(ImageClass::Image256K);
    EXPECT_EQ(dlg->state().updateStatus.value(), scsi::kUpdateNoDevice);
    EXPECT_TRUE(r.messageBoxes().empty());
    const std::vector<rig::Json> details = r.events("detail");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_NE(details[0]["text"].get<std::string>().find("2 minutes"), std::string::npos);
    // From the first refused tray query of the loop to the end: 2 minutes, and not a pass more.
    std::vector<std::uint64_t> queries;
    for (const rig::Json& j : r.events("cdb")) {
      EXPECT_NE(j["cdb"].get<std::string>().substr(0, 2), "F0") << "a page write";
      if (j["cdb"] == cdb::kStatusQuery && j["asc"] == 4) queries.push_back(j["t"]);
    }
    ASSERT_GE(queries.size(), 2u);
    const std::uint64_t endAt = details[0]["t"];
    EXPECT_GE(endAt - queries.front(), 120000u);
    EXPECT_LT(queries[queries.size() - 2] - queries.front(), 120000u);
    const rig::Json result = r.opened("result");
    EXPECT_GE(result["t"].get<std::uint64_t>(), endAt + update::kPowerCycleWaitMs);
    EXPECT_LT(result["t"].get<std::uint64_t>(), endAt + update::kPowerCycleWaitMs + 1000);
    EXPECT_EQ(result["controls"]["1009"],
              "To activate the new firmware,\r\nplease shut down the system\r\n and turn off and on the power.");
  }
}

// The equal revision brings up the "latest version" box, and the drive disappears while it is
// open. The rescan that follows finds no drive, and the program has to stay open with an empty
// list.
TEST(UpdateCommand, RescanThatFindsNothingLeavesAnEmptyList) {
  Rig r;
  r.image(ImageClass::Image256K);
  emulator::EmulatedDrive& d = r.bus.addDrive(drive("2KQ9"));
  r.script.messageBoxHook = [&](int, std::string_view) { d.vanish(); };
  r.pressUpdate();
  // It starts as true so that the later EXPECT_FALSE also proves that the callback ran. The value
  // is read before the Escape, which itself requests the end.
  bool quitBefore = true;
  r.script.then("main", rig::escape(), [&] { quitBefore = r.platform.quitRequested(); });
  auto dlg = r.run(ImageClass::Image256K);
  EXPECT_FALSE(quitBefore);
  EXPECT_TRUE(r.driveList().empty());
  EXPECT_EQ(dlg->state().driveCount, 0);
  EXPECT_EQ(r.messageBoxes().size(), 1u);  // no message for the empty rescan
}

TEST(UpdateCommand, Verification) {
  struct Case {
    const char* name;
    bool override;  // equal versions with Shift+Alt: the whole vendor and product count
    std::function<void(DriveConfig&)> stage;
    std::uint8_t status;
    bool keysOnNewerImage = false;  // Shift+Alt held although the image is newer
  };
  emulator::Outcome refused;
  refused.asc = 0x25;
  const Case cases[] = {
      {"expected identity and revision", false, [](DriveConfig&) {}, 0},
      {"another revision", false, [](DriveConfig& d) { d.postUpdateRevision = field<4>("2KQ8"); }, 221},
      {"vendor differs after its fourth letter", false,
       [](DriveConfig& d) { d.postUpdateVendor = field<8>("KOLVAX"); }, 0},
      {"vendor differs after its fourth letter, override", true,
       [](DriveConfig& d) { d.postUpdateVendor = field<8>("KOLVAX"); }, 221},
      {"vendor differs after its fourth letter, newer image with Shift+Alt held", false,
       [](DriveConfig& d) { d.postUpdateVendor = field<8>("KOLVAX"); }, 0, true},
      {"product differs at its seventh place", false,
       [](DriveConfig& d) { d.postUpdateProduct = field<16>("KV930 X"); }, 221},
      {"product differs at its eighth place", false,
       [](DriveConfig& d) { d.postUpdateProduct = field<16>("KV930  X"); }, 0},
      {"product differs at its eighth place, override", true,
       [](DriveConfig& d) { d.postUpdateProduct = field<16>("KV930  X"); }, 221},
      {"another model and revision", false,
       [](DriveConfig& d) {
         d.postUpdateProduct = field<16>("KV931");
         d.postUpdateRevision = field<4>("2KQ8");
       },
       221},
      // The buffers still hold the right revision and identity from the scan: a drive that does not
      // answer must not pass for updated.
      {"the revision read fails", true, [&](DriveConfig& d) { d.faults.push_back({0xBC, 3, refused}); }, 221},
      {"the inquiry fails", true, [&](DriveConfig& d) { d.faults.push_back({0x12, 4, refused}); }, 221},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.image(ImageClass::Image256K);
    DriveConfig d = drive(c.override ? "2KQ9" : "1000");
    d.postUpdateRevision = field<4>("2KQ9");
    c.stage(d);
    r.bus.addDrive(d);
    if (c.override || c.keysOnNewerImage) r.platform.setKeys({true, false, true});
    r.pressUpdate();
    r.script.click("transfer", 1).click("result", 1);
    auto dlg = r.run(ImageClass::Image256K);
    EXPECT_EQ(dlg->state().updateStatus.value(), c.status);
    EXPECT_EQ(r.opened("result")["controls"]["1006"], c.status == 0 ? "  Ver." + std::string(c.override ? "2.KQ" : "1.00") + "-->Ver.2.KQ  " : "Error code 0xdd");
  }
}

TEST(UpdateCommand, ImageChangedSinceStartUp) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string box;
  };
  const auto replaceWith = [](std::vector<std::uint8_t> bytes) { return [bytes] { rig::writeImage(bytes); }; };
  int writer = -1;
  std::vector<std::uint8_t> badIdentity = rig::imageOf(ImageClass::Image256K);
  badIdentity[image::kOffsetVendor] = 'X';
  std::vector<std::uint8_t> shortImage = rig::imageOf(ImageClass::Image256K);
  shortImage.resize(image::kSize256K - 1);
  const Case cases[] = {
      {"removed", [] { std::filesystem::remove("CDRFIRM.BIN"); }, "The firmware file was not found."},
      {"another class", replaceWith(rig::imageOf(ImageClass::Image512K)), "The firmware file was not found."},
      {"another identity", replaceWith(badIdentity), "The firmware file was not found."},
      {"too short", replaceWith(shortImage), "The firmware file was not found."},
      {"empty", replaceWith({}), "File mapping error!"},
      // Another program has it open for writing: not read, and the detail says why.
      {"held open for writing", [&writer] { writer = ::open("CDRFIRM.BIN", O_WRONLY | O_CLOEXEC); },
       "The firmware file was not found."},
  };
  const auto heldOpen = [&writer](const std::string& detail) {
    if (writer < 0) return;
    EXPECT_NE(detail.find(": the firmware file changed while it was read; nothing of it was sent to the drive"),
              std::string::npos)
        << detail;
    ::close(writer);
    writer = -1;
  };
  for (const Case& c : cases) {
    {
      SCOPED_TRACE(std::string(c.name) + " before Update");
      Rig r;
      r.image(ImageClass::Image256K);
      r.bus.addDrive(drive());
      std::size_t mark = 0;
      r.pressUpdate(&mark, 0, c.change);
      r.run(ImageClass::Image256K);
      EXPECT_EQ(r.messageBoxes(), std::vector<std::string>{c.box});
      // The detail names the file looked for.
      ASSERT_EQ(r.platform.messageBoxes().size(), 1u);
      const std::string path = (std::filesystem::current_path() / "CDRFIRM.BIN").string();
      EXPECT_EQ(r.platform.messageBoxes()[0].detail.rfind(path, 0), 0u) << r.platform.messageBoxes()[0].detail;
      heldOpen(r.platform.messageBoxes()[0].detail);
      EXPECT_TRUE(r.cdbs(mark).empty());
      EXPECT_EQ(r.screensOpened(), std::vector<std::string>{"main"});
      EXPECT_EQ(r.events("quit").size(), 1u);
    }
    {
      SCOPED_TRACE(std::string(c.name) + " before Proceed");
      Rig r;
      r.image(ImageClass::Image256K);
      r.bus.addDrive(drive());
      std::size_t mark = 0;
      r.pressUpdate(&mark);
      r.script.then("transfer", rig::command(1), c.change);
      r.run(ImageClass::Image256K);
      EXPECT_EQ(r.messageBoxes(), std::vector<std::string>{c.box});
      if (!r.platform.messageBoxes().empty()) heldOpen(r.platform.messageBoxes()[0].detail);
      // Both media loops, then only the allowed removal: no page, no verification, no result screen.
      std::vector<std::string> expected;
      for (int loop = 0; loop < 2; ++loop)
        for (const std::string& s : {cdb::kTestUnitReady, cdb::kTestUnitReady, cdb::kStatusQuery,
                                     cdb::kTestUnitReady, cdb::kTestUnitReady})
          expected.push_back(s);
      expected.push_back(cdb::kAllowRemoval);
      EXPECT_EQ(r.cdbs(mark), expected);
      EXPECT_EQ(r.screensOpened(), (std::vector<std::string>{"main", "transfer"}));
      EXPECT_EQ(r.events("quit").size(), 1u);
    }
  }
}

TEST(UpdateCommand, ASyntheticImageSwappedInNeverReachesARealDrive) {
  // Start-up accepted an image without the mark; a synthetic one takes its place.
  std::vector<std::uint8_t> unmarked = rig::imageOf(ImageClass::Image256K);
  // The two images differ only in this mark, so size, class and identity cannot be what stops the
  // swapped one.
  unmarked[image::kOffsetSyntheticMark] = 0;
  const std::vector<std::uint8_t> synthetic = rig::imageOf(ImageClass::Image256K);
  const auto swap = [synthetic] { rig::writeImage(synthetic); };
  const std::pair<int, std::string> languages[] = {
      {200, "This CDRFIRM.BIN is a synthetic test image, not firmware: it is never sent to a real drive."},
      {411, "この CDRFIRM.BIN はテスト用の合成イメージで、ファームウェアではありません。\r\n"
            "実際のドライブには決して送信されません。"},
  };
  for (const auto& [language, text] : languages) {
    {
      SCOPED_TRACE(std::to_string(language) + " before Update");
      Rig r;
      rig::writeImage(unmarked);
      // This makes the machine behave as one with real drives, where a marked image must be turned
      // away. The last run in this test leaves the setting alone and the same swap succeeds.
      r.machine.takesSynthetic = false;
      r.bus.addDrive(drive());
      std::size_t mark = 0;
      r.pressUpdate(&mark, 0, swap);
      r.run(ImageClass::Image256K, language);
      EXPECT_EQ(r.messageBoxes(), std::vector<std::string>{text});
      ASSERT_EQ(r.platform.messageBoxes().size(), 1u);
      EXPECT_NE(r.platform.messageBoxes()[0].detail.find("mark of a synthetic test image"), std::string::npos);
      EXPECT_TRUE(r.cdbs(mark).empty());
      EXPECT_EQ(r.screensOpened(), std::vector<std::string>{"main"});
      EXPECT_EQ(r.events("quit").size(), 1u);
    }
    {
      SCOPED_TRACE(std::to_string(language) + " before Proceed");
      Rig r;
      rig::writeImage(unmarked);
      r.machine.takesSynthetic = false;
      r.bus.addDrive(drive());
      std::size_t mark = 0;
      r.pressUpdate(&mark);
      r.script.then("transfer", rig::command(1), swap);
      r.run(ImageClass::Image256K, language);
      // The text is the one for a synthetic image, not the "not found" message that another
      // swapped image gets at this point. The user learns the actual reason.
      EXPECT_EQ(r.messageBoxes(), std::vector<std::string>{text});
      // Nothing of the download: after the transfer's media loop only the allowed removal.
      const std::vector<std::string> sent = r.cdbs(mark);
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back(), cdb::kAllowRemoval);
      EXPECT_EQ(count(sent, cdb::kAllowRemoval), 1u);
      // The first two characters are the operation code in hexadecimal, so this rules out every F0
      // command whatever its operands.
      for (const std::string& c : sent) EXPECT_NE(c.substr(0, 2), "F0") << "no page write";
      EXPECT_EQ(r.events("quit").size(), 1u);
    }
  }
  // The emulated bus takes the same image: the update goes through.
  Rig r;
  rig::writeImage(unmarked);
  r.bus.addDrive(drive());
  r.pressUpdate(nullptr, 0, swap);
  r.script.click("transfer", 1).click("result", 1);
  auto dlg = r.run(ImageClass::Image256K);
  EXPECT_TRUE(r.messageBoxes().empty());
  EXPECT_EQ(dlg->state().updateStatus.value(), 0);
  EXPECT_EQ(r.opened("result")["controls"]["1006"], "  Ver.1.00-->Ver.2.KQ  ");
}

// A busy drive is no reason to end the program: the user gets the message, the list is scanned
// again and Update can be pressed once more. The holder's description is passed on unchanged as
// the detail.
TEST(UpdateCommand, ABusyDriveIsLeftAloneAndTheDetailNamesItsHolder) {
  const std::pair<int, std::string> languages[] = {
      {200, "The drive is in use (a disc is mounted, or another program holds it).\r\nUnmount the disc and "
            "close the program that uses the drive, then click \"Update\" again."},
      {411, "ドライブは使用中です。\r\nディスクのマウントを解除し、ドライブを使っているプログラムを終了してから、"
            "もう一度「実行」を押してください。"},
  };
  for (const auto& [language, text] : languages) {
    SCOPED_TRACE(language);
    Rig r;
    r.image(ImageClass::Image256K);
    r.bus.addDrive(drive());
    r.machine.holder = "/dev/sr0 is mounted on /media/cdrom0";
    std::size_t mark = 0;
    r.pressUpdate(&mark);
    // Unlike a bad image, a busy drive leaves the main screen open, so the script must close it.
    r.script.then("main", rig::escape());
    r.run(ImageClass::Image256K, language);
    const std::vector<rig::Json> boxes = r.events("msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"], text);
    // The default "" covers an event without a detail: the comparison then fails with a readable
    // message instead of an exception for the missing key.
    EXPECT_EQ(boxes[0].value("detail", ""), "/dev/sr0 is mounted on /media/cdrom0");
    ASSERT_EQ(r.platform.messageBoxes().size(), 1u);
    EXPECT_EQ(r.platform.messageBoxes()[0].detail, "/dev/sr0 is mounted on /media/cdrom0");
    // Nothing but the rescan goes to the drive.
    for (const std::string& c : r.cdbs(mark)) {
      // These are the three commands of the scan. A tray query or an allowed removal would show
      // that the command had gone on to its media loop or beyond.
      EXPECT_TRUE(c == cdb::kTestUnitReady || c == cdb::kInquiry || c == cdb::kRevisionRead) << c;
    }
  }
}

TEST(UpdateCommand, AnotherGoodImageIsSentOnlyWhenTheUpdateDecidedOnIt) {
  // Another good image of the same class: put in place before Update, it is the image decided on and
  // the one sent (the bytes summed are the bytes sent); put in place after Update, before Proceed, it
  // is not the image decided on and nothing of it is sent.
  for (const bool beforeUpdate : {true, false}) {
    SCOPED_TRACE(beforeUpdate ? "before Update" : "before Proceed");
    Rig r;
    r.image(ImageClass::Image256K);
    r.bus.addDrive(drive());
    image::ImageSpec other;
    // Only the seed is changed from the default specification, so the contents differ while the
    // class stays the same and the image is still a good one.
    other.seed = 7;
    const auto replace = [&] { rig::writeImage(image::buildImage(other)); };
    if (beforeUpdate) {
      r.pressUpdate(nullptr, 0, replace);
      r.script.click("transfer", 1).click("result", 1);
    } else {
      r.pressUpdate();
      r.script.then("transfer", rig::command(1), replace);
    }
    auto dlg = r.run(ImageClass::Image256K);
    // The refusal at Proceed leaves the status at 0 as well, so the status alone does not tell
    // whether anything was sent. The page count below does.
    EXPECT_EQ(dlg->state().updateStatus.value(), 0);
    EXPECT_TRUE(r.bus.violations().empty());
    std::size_t pages = 0;
    // The prefix takes in the second byte too, so an F0 command with another value there is not
    // counted as a page.
    for (const std::string& c : r.cdbs()) pages += c.rfind("F0 00", 0) == 0;
    if (beforeUpdate) {
      EXPECT_EQ(pages, 64u);
      EXPECT_TRUE(r.messageBoxes().empty());
    } else {
      EXPECT_EQ(pages, 0u);
      EXPECT_EQ(r.messageBoxes(), std::vector<std::string>{"The firmware file was not found."});
      EXPECT_TRUE(r.platform.quitRequested());
    }
  }
}

}  // namespace
