// The scripted user and the player: what a run reports when the script does not fit the program,
// and what keys, drive changes and file replacements do at the moment the script says.
#include <gtest/gtest.h>

#include <fstream>

#include "image/synthetic_image.h"
#include "tests/support/rehearsal_fixture.h"
#include "tests/support/scratch_dir.h"

namespace rehearsal {
namespace {

using nlohmann::json;
using testing::Played;

// Runs edited copies of one working scenario through the headless player and checks the exit
// status, the transcript lines and the error text. The base takes a drive at revision 1000 through
// an update to image 2KQ9, from the terms screen to the result screen. It is returned by value, so
// a test may replace steps, files or drive settings without touching another test. The edited
// value goes through play, which hands it to the scenario parser, and the Played that comes back
// is searched for events, screens and message boxes.
json baseScenario() {
  return json::parse(R"({
    "locale": "0409",
    "files": {"CDRFIRM.BIN": {"image": {"class": "256K", "version": "2KQ9"}}},
    "drives": [{"revision": "1000"}],
    "steps": [
      {"screen": "terms", "click": 1},
      {"screen": "notice", "click": 1},
      {"screen": "main", "select": 0},
      {"screen": "main", "click": 1},
      {"screen": "transfer", "click": 1},
      {"screen": "result", "click": 1}
    ]
  })");
}

// Writing the value out as text sends each edit through the parser that also reads scenario files.
// A scenario it refuses gives kExitBadScenario and no transcript lines.
Played play(const json& scenario) { return testing::playJson(scenario.dump()); }

// The transcript must not be empty, as back() on an empty vector is undefined. The reference
// points into p and is valid while p lives.
const json& lastLine(const Played& p) { return p.lines.back(); }

TEST(RehearsalScript, AStepTheProgramCannotTakeEndsTheRunAsStalled) {
  // Expectations for one stalled run: the screen that was open and a part of the reason given.
  struct Case {
    const char* name;
    json steps;
    const char* screen;
    const char* says;
  };
  // A step without "screen" acts on whichever screen is open, so two plain clicks on control 1
  // lead from terms through notice to main. Step paths count from zero, which is why the second
  // step is reported as /steps/1.
  const Case cases[] = {
      {"control the screen lacks", json::parse(R"([{"screen": "terms", "click": 1014}])"), "terms",
       "screen terms has no control 1014"},
      {"hidden control", json::parse(R"([{"click": 1}, {"click": 1}, {"screen": "main", "click": 1002}])"), "main",
       "control 1002 is hidden"},
      {"entry that is not there", json::parse(R"([{"click": 1}, {"click": 1}, {"screen": "main", "select": 3}])"),
       "main", "list 1001 has 1 entries"},
      {"close box of a screen without one",
       json::parse(R"([{"click": 1}, {"click": 1}, {"select": 0}, {"click": 1}, {"screen": "transfer", "close": true}])"),
       "transfer", "has no close box"},
      {"script ran out", json::parse(R"([{"click": 1}, {"click": 1}])"), "main", "no more steps"},
      {"step for another screen", json::parse(R"([{"click": 1}, {"screen": "main", "click": 1}])"), "notice",
       "step /steps/1: click 1 on screen main"},
      {"message box that never comes", json::parse(R"([{"click": 1}, {"on_msgbox": "Close the tray."}])"), "notice",
       "waits for the message box \"Close the tray.\""},
  };
  for (const auto& c : cases) {
    json scenario = baseScenario();
    scenario["steps"] = c.steps;
    const Played p = play(scenario);
    EXPECT_EQ(p.status, kExitNotPlayable) << c.name;
    ASSERT_FALSE(p.lines.empty()) << c.name;
    EXPECT_EQ(lastLine(p)["ev"], "stalled") << c.name;
    EXPECT_EQ(lastLine(p)["screen"], c.screen) << c.name;
    // The reason has to appear twice, in the transcript's last line and in the error text, so both
    // readers of a failed run can see it.
    EXPECT_NE(lastLine(p)["text"].get<std::string>().find(c.says), std::string::npos)
        << c.name << ": " << lastLine(p)["text"];
    EXPECT_NE(p.errors.find(c.says), std::string::npos) << c.name << ": " << p.errors;
    // A stall is the player giving up, not the program ending, so there must be no exit line.
    EXPECT_TRUE(p.events("exit").empty()) << c.name;
  }
}

TEST(RehearsalScript, AProgramThatNeverEndsStopsAtTheVirtualTimeLimit) {
  json scenario = baseScenario();
  scenario["drives"][0]["tray_open"] = true;  // the update keeps asking for the tray to be closed
  // The limit is in virtual milliseconds, so the run does not take a real minute.
  scenario["time_limit_ms"] = 60000;
  const Played p = play(scenario);
  EXPECT_EQ(p.status, kExitNotPlayable);
  EXPECT_EQ(lastLine(p)["ev"], "stalled");
  EXPECT_NE(lastLine(p)["text"].get<std::string>().find("time limit"), std::string::npos);
  EXPECT_LE(lastLine(p)["t"].get<std::uint64_t>(), 60000u);
  // More than ten boxes show that the program really went round its loop. The base steps mention
  // no message box, so boxes without a step of their own are answered by the player.
  EXPECT_GT(p.events("msgbox").size(), 10u);
}

TEST(RehearsalScript, KeysHeldBeforeAStepAreWhatTheProgramReadsNext) {
  // Shift, Ctrl and Alt held while agreeing: the notice screen opens with the image version shown.
  // Ctrl released before Next: the scan's entry keeps its fourth revision character hidden. Shift
  // and Alt still held at Update force an update of a drive that is already up to date.
  json scenario = baseScenario();
  // Equal to the image's version, so without the held keys the program would call the drive up to
  // date.
  scenario["drives"][0]["revision"] = "2KQ9";
  scenario["steps"] = json::parse(R"([
    {"keys": {"shift": true, "ctrl": true, "alt": true}},
    {"screen": "terms", "click": 1},
    {"keys": {"ctrl": false}},
    {"screen": "notice", "click": 1},
    {"screen": "main", "select": 0},
    {"screen": "main", "click": 1},
    {"keys": {"shift": false, "alt": false}},
    {"screen": "transfer", "click": 1},
    {"screen": "result", "click": 1}
  ])");
  const Played p = play(scenario);
  ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
  const json* notice = p.screenOpen("notice");
  ASSERT_NE(notice, nullptr);
  // The version 2KQ9 is shown with a point after its first character and all four characters
  // visible.
  EXPECT_EQ((*notice)["controls"]["1018"], "Ver.2.KQ9");
  EXPECT_NE(p.screenOpen("transfer"), nullptr) << "the override did not run the update";
  EXPECT_FALSE(p.hasMessage("The selected drive's firmware is the latest version!"));
  const json* main = p.screenOpen("main");
  ASSERT_NE(main, nullptr);
  const std::string entry = (*main)["lists"]["1001"][0];
  // The last nine characters are compared, with a blank where the fourth revision character, 9,
  // would stand.
  EXPECT_EQ(entry.substr(entry.size() - 9), "Ver.2.KQ ");
}

TEST(RehearsalScript, AMessageBoxStepActsOnTheDriveWhileTheBoxIsShown) {
  json scenario = baseScenario();
  scenario["drives"][0]["medium"] = true;
  scenario["steps"] = json::parse(R"([
    {"click": 1}, {"click": 1}, {"select": 0}, {"screen": "main", "click": 1},
    {"on_msgbox": "Please take out the media.", "drive": 0, "medium": false, "after_ms": 4000},
    {"screen": "transfer", "click": 1},
    {"screen": "result", "click": 1}
  ])");
  const Played p = play(scenario);
  ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
  // Both times start at 0 and are overwritten by the matching lines, so the later comparison ties
  // the drive's change to the moment the box appears.
  std::uint64_t boxAt = 0, driveAt = 0;
  for (const auto& l : p.lines) {
    if (l["ev"] == "msgbox" && l["text"] == "Please take out the media.") boxAt = l["t"];
    if (l["ev"] == "drive") driveAt = l["t"];
  }
  EXPECT_EQ(driveAt, boxAt);
  const auto waits = p.events("wait");
  ASSERT_FALSE(waits.empty());
  // The drive changes at once, but the answer comes 4000 ms later. The first wait of the run
  // therefore falls at boxAt + 4000, not at boxAt.
  EXPECT_EQ(waits.front()["t"].get<std::uint64_t>(), boxAt + 4000) << "the user's reading time passes before OK";
  EXPECT_NE(p.screenOpen("result"), nullptr);
}

TEST(RehearsalScript, AFileReplacedWhenTheTransferOpensIsWhatTheTransferFinds) {
  json scenario = baseScenario();
  // The file is present at start-up and vanishes later, so the message below comes from the
  // transfer opening the file again and not from the first look.
  scenario["replace_files"] = json::parse(R"([
    {"when": {"screen": "transfer", "action": "open"}, "name": "CDRFIRM.BIN", "with": {"missing": true}}
  ])");
  const Played p = play(scenario);
  ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
  EXPECT_TRUE(p.hasMessage("The firmware file was not found."));
  // F0 is the page write opcode; no page may be sent once the file is gone.
  EXPECT_TRUE(p.cdbs("F0").empty());
  EXPECT_EQ(p.screenOpen("result"), nullptr);
  EXPECT_FALSE(p.events("file").empty());
}

TEST(RehearsalScript, AFileReplacedAtAStepIsWhatUpdateFinds) {
  // Between start-up and Update the image gives way to an older one: the drive is up to date now.
  json scenario = baseScenario();
  // Older than the image 2KQ9 found at start-up, but newer than the 1000 that replaces it. The
  // outcome thus shows which of the two files Update compared with.
  scenario["drives"][0]["revision"] = "2000";
  // The replacement is a step of its own, so its place in the list, after the selection and before
  // the click on Update, decides when it happens.
  scenario["steps"] = json::parse(R"([
    {"click": 1}, {"click": 1}, {"select": 0},
    {"replace_file": {"name": "CDRFIRM.BIN", "with": {"image": {"version": "1000"}}}},
    {"screen": "main", "click": 1},
    {"screen": "main", "click": 2}
  ])");
  const Played p = play(scenario);
  ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
  EXPECT_TRUE(p.hasMessage("The selected drive's firmware is the latest version!"));
  EXPECT_EQ(p.screenOpen("transfer"), nullptr);
}

TEST(RehearsalScript, ChangesTiedToAScreenAndAMessageBoxHappenThen) {
  // A disc goes in as the transfer screen opens, and comes out when the second removal request shows;
  // the first request is only answered.
  json scenario = baseScenario();
  scenario["changes"] = json::parse(R"([
    {"when": {"screen": "transfer"}, "drive": 0, "medium": true},
    {"when": {"msgbox": "Please take out the media.", "occurrence": 2}, "drive": 0, "medium": false}
  ])");
  const Played p = play(scenario);
  ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
  // Reduces the transcript to the order of the events that matter. The drive line "in" has to
  // follow the screen's opening line, and "out" has to follow the second box.
  std::vector<std::string> seen;
  for (const auto& l : p.lines) {
    if (l["ev"] == "drive") seen.push_back(l["medium"] ? "in" : "out");
    if (l["ev"] == "msgbox") seen.push_back("box");
    if (l["ev"] == "screen" && l["screen"] == "transfer" && l["action"] == "open") seen.push_back("transfer");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"transfer", "in", "box", "box", "out"}));
  // The line pairs the drive's old revision 1000 with the image's 2KQ9, each shown without its
  // fourth character, and the blanks around it are part of the text.
  EXPECT_EQ((*p.screenOpen("result"))["controls"]["1006"], "  Ver.1.00-->Ver.2.KQ  ");
}

TEST(RehearsalScript, StrictModeViolationsAppearInTheTranscript) {
  json scenario = baseScenario();
  scenario["drives"][0]["foreign"] = true;  // answers the family's identity but not its commands
  scenario["steps"] = json::parse(R"([{"click": 1}, {"click": 1}, {"screen": "main", "click": 2}])");
  const Played p = play(scenario);
  // Violations are recorded in the transcript but do not change the status: the program still ran
  // to its own end.
  ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
  EXPECT_FALSE(p.events("violation").empty());
  EXPECT_EQ(lastLine(p)["ev"], "exit");
}

TEST(RehearsalScript, MissingFilesAndOddFilesAreWhatStartUpFinds) {
  struct Case {
    json file;
    const char* message;
  };
  // The empty file has a message of its own, while a folder and a fifo under the right name count
  // as not found. So does a complete image whose vendor has a zero byte as the seventh of its
  // eight characters.
  const Case cases[] = {
      {json::parse(R"({"missing": true})"), "The firmware file was not found."},
      {json::parse(R"({"empty": true})"), "File mapping error!"},
      {json::parse(R"({"dir": true})"), "The firmware file was not found."},
      {json::parse(R"({"fifo": true})"), "The firmware file was not found."},
      {json::parse(R"({"image": {"vendor": "KOLVAR\u0000 "}})"), "The firmware file was not found."},
  };
  for (const auto& c : cases) {
    json scenario = baseScenario();
    scenario["files"]["CDRFIRM.BIN"] = c.file;
    // With no steps at all, a run that wrongly opened a screen would stall and fail the status
    // check below.
    scenario["steps"] = json::array();
    const Played p = play(scenario);
    EXPECT_EQ(p.status, kExitRanToEnd) << c.file << p.errors;
    EXPECT_TRUE(p.hasMessage(c.message)) << c.file;
    EXPECT_EQ(p.screenOpen("terms"), nullptr) << c.file;
  }
}

TEST(RehearsalScript, TheScenariosMachineIsWhatTheProgramMeets) {
  // Catalogue rows, terms texts, drive faults, disc and tray, each seen by the program as set.
  struct Case {
    const char* name;
    json patch;  // merged into the base scenario
    const char* message;  // a message box the program must show ("" for none)
    const char* result;   // the result screen's second line ("" for no result screen)
  };
  // Codes are shown in hexadecimal, so the decimal "asc": 12 of the refused page write comes back
  // as 0xc. A drive that vanishes after the pages still leads to a result screen, whose second
  // line is blank.
  const Case cases[] = {
      {"expected revision row replaced", json::parse(R"({"catalogue": {"rows": {"163": "9QK2"}}})"), "",
       "Error code 0xdd"},
      {"terms text removed", json::parse(R"({"catalogue": {"remove_terms": [142]}})"), "NO License DATA",
       "  Ver.1.00-->Ver.2.KQ  "},
      {"page write refused", json::parse(R"({"drives": [{"faults": [{"command": "page_write", "occurrence": 10, "asc": 12}]}]})"),
       "The firmware update has failed.", "Error code 0xc"},
      {"drive gone after the pages", json::parse(R"({"drives": [{"vanish_after_page": 63}]})"), "",
       "                       "},
      {"tray open until asked", json::parse(R"({"drives": [{"tray_open": true}]})"), "Close the tray.",
       "  Ver.1.00-->Ver.2.KQ  "},
  };
  for (const auto& c : cases) {
    json scenario = baseScenario();
    // A merge patch joins objects key by key but replaces arrays whole. A patch with "drives"
    // therefore drops the base drive and its revision, which the next line puts back.
    scenario.merge_patch(c.patch);
    if (c.patch.contains("drives")) scenario["drives"][0]["revision"] = "1000";
    if (std::string(c.message) == "Close the tray.") {
      // Index 4 is just after the click on Update and before the transfer screen's click. Steps
      // are taken in order, so the wait for the box must stand exactly there.
      scenario["steps"].insert(scenario["steps"].begin() + 4,
                               json::parse(R"({"on_msgbox": "Close the tray.", "drive": 0, "tray_open": false})"));
    }
    const Played p = play(scenario);
    EXPECT_EQ(p.status, kExitRanToEnd) << c.name << ": " << p.errors;
    // A case without a message leaves the boxes unchecked; it does not claim that there were none.
    if (*c.message) {
      EXPECT_TRUE(p.hasMessage(c.message)) << c.name;
    }
    const json* result = p.screenOpen("result");
    ASSERT_NE(result, nullptr) << c.name;
    EXPECT_EQ((*result)["controls"]["1006"], c.result) << c.name;
  }
}

TEST(RehearsalScript, ACopiedImageIsWhatStartUpOpens) {
  const test_support::ScratchDir scratch(test_support::ScratchDir::Aside, "rehearsal-copy-test");
  const std::filesystem::path& dir = scratch.path();
  image::ImageSpec recipe;
  // Differs from the base image's 2KQ9, so the version shown on the notice screen proves which
  // file was opened.
  recipe.version = "1999";
  const auto bytes = image::buildImage(recipe);
  // The stream is a temporary and closes at the end of the statement, so the copy is complete
  // before the scenario is played.
  std::ofstream(dir / "saved.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  json scenario = baseScenario();
  scenario["files"]["CDRFIRM.BIN"] = {{"copy", (dir / "saved.bin").string()}};
  // The three held keys make the notice screen show the image version in control 1018, and the
  // click on control 2 there ends the run before the main screen.
  scenario["steps"] = json::parse(R"([{"keys": {"shift": true, "ctrl": true, "alt": true}}, {"click": 1},
                                      {"screen": "notice", "click": 2}])");
  const Played p = play(scenario);
  ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
  ASSERT_NE(p.screenOpen("notice"), nullptr);
  EXPECT_EQ((*p.screenOpen("notice"))["controls"]["1018"], "Ver.1.999");
}

TEST(RehearsalScript, TheDropDownsNotificationsReachTheTermsScreen) {
  json scenario = baseScenario();
  scenario["locale"] = "0411";
  // The run starts in Japanese. Choosing English and then double-clicking Japanese changes the
  // texts twice, while the focus loss and the closing of the list must add no further change.
  scenario["steps"] = json::parse(R"([
    {"screen": "terms", "select": "English"},
    {"screen": "terms", "dblclick": "Japanese"},
    {"screen": "terms", "focus_loss": true},
    {"screen": "terms", "close_up": true},
    {"screen": "terms", "enter": true},
    {"screen": "notice", "escape": true}
  ])");
  const Played p = play(scenario);
  ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
  std::vector<std::string> agree;
  // Collects the texts given to control 1 of the terms screen in order. Ids are strings in the
  // transcript, so the comparison is with "1" and not the number.
  for (const auto& l : p.events("text")) {
    if (l["screen"] == "terms" && l["id"] == "1") agree.push_back(l["text"]);
  }
  EXPECT_EQ(agree, (std::vector<std::string>{"Agree", "はい"}));
  ASSERT_NE(p.screenOpen("notice"), nullptr);
  // The language last chosen on the terms screen carries over to the next one.
  EXPECT_EQ((*p.screenOpen("notice"))["controls"]["1"], "次へ");
  EXPECT_TRUE(p.cdbs().empty()) << "Escape on the notice screen ends the program before the scan";
}

}  // namespace
}  // namespace rehearsal
