// The scripted user and the player: what a run reports when the script does not fit the program,
// and what keys, drive changes and file replacements do at the moment the script says.
#include <gtest/gtest.h>

#include "rehearsal_fixture.h"

namespace rehearsal {
namespace {

using nlohmann::json;
using testing::Played;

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

Played play(const json& scenario) { return testing::playJson(scenario.dump()); }

const json& lastLine(const Played& p) { return p.lines.back(); }

TEST(RehearsalScript, AStepTheProgramCannotTakeEndsTheRunAsStalled) {
  struct Case {
    const char* name;
    json steps;
    const char* screen;
    const char* says;
  };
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
    EXPECT_NE(lastLine(p)["text"].get<std::string>().find(c.says), std::string::npos)
        << c.name << ": " << lastLine(p)["text"];
    EXPECT_NE(p.errors.find(c.says), std::string::npos) << c.name << ": " << p.errors;
    EXPECT_TRUE(p.events("exit").empty()) << c.name;
  }
}

TEST(RehearsalScript, AProgramThatNeverEndsStopsAtTheVirtualTimeLimit) {
  json scenario = baseScenario();
  scenario["drives"][0]["tray_open"] = true;  // the update keeps asking for the tray to be closed
  scenario["time_limit_ms"] = 60000;
  const Played p = play(scenario);
  EXPECT_EQ(p.status, kExitNotPlayable);
  EXPECT_EQ(lastLine(p)["ev"], "stalled");
  EXPECT_NE(lastLine(p)["text"].get<std::string>().find("time limit"), std::string::npos);
  EXPECT_LE(lastLine(p)["t"].get<std::uint64_t>(), 60000u);
  EXPECT_GT(p.events("msgbox").size(), 10u);
}

TEST(RehearsalScript, KeysHeldBeforeAStepAreWhatTheProgramReadsNext) {
  // Shift, Ctrl and Alt held while agreeing: the notice screen opens with the image version shown.
  // Ctrl released before Next: the scan's entry keeps its fourth revision character hidden. Shift
  // and Alt still held at Update force an update of a drive that is already up to date.
  json scenario = baseScenario();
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
  EXPECT_EQ((*notice)["controls"]["1018"], "Ver.2.KQ9");
  EXPECT_NE(p.screenOpen("transfer"), nullptr) << "the override did not run the update";
  EXPECT_FALSE(p.hasMessage("The selected drive's firmware is the latest version!"));
  const json* main = p.screenOpen("main");
  ASSERT_NE(main, nullptr);
  const std::string entry = (*main)["lists"]["1001"][0];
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
  std::uint64_t boxAt = 0, driveAt = 0;
  for (const auto& l : p.lines) {
    if (l["ev"] == "msgbox" && l["text"] == "Please take out the media.") boxAt = l["t"];
    if (l["ev"] == "drive") driveAt = l["t"];
  }
  EXPECT_EQ(driveAt, boxAt);
  const auto waits = p.events("wait");
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits.front()["t"].get<std::uint64_t>(), boxAt + 4000) << "the user's reading time passes before OK";
  EXPECT_NE(p.screenOpen("result"), nullptr);
}

TEST(RehearsalScript, AFileReplacedWhenTheTransferOpensIsWhatTheTransferFinds) {
  json scenario = baseScenario();
  scenario["replace_files"] = json::parse(R"([
    {"when": {"screen": "transfer", "action": "open"}, "name": "CDRFIRM.BIN", "with": {"missing": true}}
  ])");
  const Played p = play(scenario);
  ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
  EXPECT_TRUE(p.hasMessage("The firmware file was not found."));
  EXPECT_TRUE(p.cdbs("F0").empty());
  EXPECT_EQ(p.screenOpen("result"), nullptr);
  EXPECT_FALSE(p.events("file").empty());
}

TEST(RehearsalScript, AFileReplacedAtAStepIsWhatUpdateFinds) {
  // Between start-up and Update the image gives way to an older one: the drive is up to date now.
  json scenario = baseScenario();
  scenario["drives"][0]["revision"] = "2000";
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

TEST(RehearsalScript, StrictModeViolationsAppearInTheTranscript) {
  json scenario = baseScenario();
  scenario["drives"][0]["foreign"] = true;  // answers the family's identity but not its commands
  scenario["steps"] = json::parse(R"([{"click": 1}, {"click": 1}, {"screen": "main", "click": 2}])");
  const Played p = play(scenario);
  ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
  EXPECT_FALSE(p.events("violation").empty());
  EXPECT_EQ(lastLine(p)["ev"], "exit");
}

TEST(RehearsalScript, MissingFilesAndOddFilesAreWhatStartUpFinds) {
  struct Case {
    json file;
    const char* message;
  };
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
    scenario["steps"] = json::array();
    const Played p = play(scenario);
    EXPECT_EQ(p.status, kExitRanToEnd) << c.file << p.errors;
    EXPECT_TRUE(p.hasMessage(c.message)) << c.file;
    EXPECT_EQ(p.screenOpen("terms"), nullptr) << c.file;
  }
}

}  // namespace
}  // namespace rehearsal
