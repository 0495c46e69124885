// Rehearsals of the update procedure: each scenario of scenarios/ (and the worked examples for what
// their own test leaves out) played headless, with the facts the update must show: the commands to
// the drive in order with the pauses, message boxes and screens between them, the progress bar, the
// UpdateStatus it ends with and the result screen.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/rehearsal_fixture.h"
#include "transcript_reading.h"

namespace scenarios {
namespace {

using nlohmann::json;
using rehearsal::Scenario;
using rehearsal::ScenarioError;

Played play(const std::filesystem::path& file) {
  auto loaded = rehearsal::loadScenario(file);
  if (auto* e = std::get_if<ScenarioError>(&loaded)) {
    ADD_FAILURE() << file << ": " << e->text();
    return {};
  }
  return rehearsal::testing::playScenario(std::get<Scenario>(loaded));
}

Played scenario(const char* name) { return play(std::filesystem::path(UPDATE_SCENARIOS_DIR) / name); }
Played example(const char* name) { return play(std::filesystem::path(UPDATER_EXAMPLES_DIR) / name); }

// A test name from a file name: "last-page-fails.json" gives "lastpagefails".
std::string testName(std::string file) {
  file = file.substr(0, file.find('.'));
  std::erase(file, '-');
  return file;
}

void expectRanToEnd(const Played& p) {
  EXPECT_EQ(p.status, rehearsal::kExitRanToEnd) << p.errors;
  ASSERT_FALSE(p.lines.empty());
  EXPECT_EQ(p.lines.back()["ev"], "exit");
  EXPECT_EQ(p.lines.back()["code"], 0);
  const auto violations = p.events("violation");
  EXPECT_TRUE(violations.empty()) << violations.front();
  EXPECT_EQ(wrongTimeouts(p), std::vector<std::string>{});
}

struct ResultScreen {
  const char* line;     // field 1006
  const char* message;  // field 1009
  const char* button;   // button 1
};

void expectResult(const Played& p, const std::optional<ResultScreen>& expected) {
  const json* open = p.screenOpen("result");
  if (!expected) {
    EXPECT_EQ(open, nullptr) << "no result screen";
    return;
  }
  ASSERT_NE(open, nullptr) << "a result screen";
  EXPECT_EQ((*open)["controls"]["1006"], expected->line);
  EXPECT_EQ((*open)["controls"]["1009"], expected->message);
  EXPECT_EQ((*open)["controls"]["1"], expected->button);
}

constexpr ResultScreen kUpdatedEnglish{"  Ver.1.00-->Ver.2.KQ  ",
                                       "The firmware has been updated.\r\nPlease shut down the system\r\n and turn "
                                       "off and on the power.",
                                       "Quit"};
constexpr ResultScreen kPowerCycleEnglish{
    "                       ",
    "To activate the new firmware,\r\nplease shut down the system\r\n and turn off and on the power.", "Quit"};
constexpr const char* kFailedEnglish = "The firmware update has failed.";
constexpr const char* kFailedJapanese = "アップデートできませんでした。";
constexpr const char* kTakeOut = "Please take out the media.";
constexpr const char* kNotFound = "The firmware file was not found.";

// ---------------------------------------------------------------------------------------------------
// Each kind's whole update, from the worked examples: the commands and pauses of the Update command,
// the transfer and the verification, and the progress bar's road to 159.

struct HappyPath {
  const char* example;
  const char* line;
  bool oddPagesOnly;  // a 128-page image with P2 'V' steps the bar on odd pages only
  const char* updating;  // field 1005 once Proceed is pressed
};

constexpr const char* kUpdatingEnglish = "Updating......... \r\n Do not turn off the power.";
constexpr const char* kUpdatingJapanese = "アップデート中です・・・\r\n電源を切らないでください。";

// Proceed hides both buttons and shows the updating text.
void expectUpdatingScreen(const Played& p, const char* text) {
  std::vector<std::string> hidden, texts;
  for (const auto& l : p.events("hide")) {
    if (l["screen"] == "transfer") hidden.push_back(l["id"]);
  }
  for (const auto& l : p.events("text")) {
    if (l["screen"] == "transfer" && l["id"] == "1005") texts.push_back(l["text"]);
  }
  EXPECT_EQ(hidden, (std::vector<std::string>{"1", "1014"}));
  EXPECT_EQ(texts, std::vector<std::string>{text});
}

class KindsHappyPath : public ::testing::TestWithParam<HappyPath> {};

TEST_P(KindsHappyPath, CommandsPausesAndProgress) {
  const HappyPath& c = GetParam();
  const Played p = example(c.example);
  expectRanToEnd(p);
  const auto* open = p.screenOpen("main");
  ASSERT_NE(open, nullptr);
  // The drive's address from its list entry, "SCSI PortA IDT ...".
  const int adapter = std::stoi((*open)["lists"]["1001"][0].get<std::string>().substr(9, 1));
  const int target = std::stoi((*open)["lists"]["1001"][0].get<std::string>().substr(13, 1));
  EXPECT_EQ(updateLine(p, adapter, target), c.line);
  EXPECT_EQ(finalStatus(p), 0);
  expectUpdatingScreen(p, c.updating);

  const auto afterPage = progressAfterEachPage(p);
  const std::size_t pages = c.oddPagesOnly ? 128 : 64;
  ASSERT_EQ(afterPage.size(), pages);
  for (std::size_t k = 0; k + 1 < pages; ++k) {
    const int steps = static_cast<int>(c.oddPagesOnly ? (k + 1) / 2 : k + 1);
    EXPECT_EQ(afterPage[k], 16 + steps) << "after page " << k;
  }
  EXPECT_EQ(afterPage.back(), 111) << "32 steps after the last page";
  EXPECT_EQ(progressAt(p, "BC 00 00 00 00 9"), 143) << "32 more before the read-back";
  EXPECT_EQ(lastProgress(p), 159) << "16 more when the screen closes";
  EXPECT_EQ(timeOf(p, "screen", "transfer", "close") - timeOf(p, "timer", "transfer"), 13000u);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, KindsHappyPath,
    ::testing::Values(
        HappyPath{"standard-update.json",
                  "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px64 w3000 I I U/58 U/58 R91 D timer fire "
                  "transfer] A Rrev I [result result]",
                  false, kUpdatingEnglish},
        HappyPath{"update-512k-japanese.json",
                  "U/58 U/58 M U/58 U/58 [transfer U/58 U/58 M U/58 U/58 Px128 w3000 I I U/58 U/58 S1 R90 S0 timer "
                  "fire transfer] A S1 Rrev S0 I [result result]",
                  true, kUpdatingJapanese},
        HappyPath{"update-256k-prep.json",
                  "U U T U U !e w3000 U/58 U/58 T U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Q Px64 w3000 I I "
                  "U/58 U/58 R91 D timer fire transfer] A Rrev I [result result]",
                  false, kUpdatingEnglish}),
    [](const auto& tp) { return testName(tp.param.example); });

// Three downloads that never complete: after each, the read-back, a thousand 300 ms pauses each
// followed by two TEST UNIT READY, and the bar back at 16; then status 51.
TEST(IncompleteDownloads, ThreeAttemptsEachFollowedByTheLongWait) {
  const Played p = example("three-attempts-512k.json");
  expectRanToEnd(p);
  int pauses = 0;
  std::vector<int> pausesPerAttempt;
  std::vector<int> positionAfterWait;
  int pos = 0;
  for (const auto& l : p.lines) {
    const std::string ev = l["ev"];
    if (ev == "progress") pos = l["pos"];
    if (ev == "wait" && l["ms"] == 300) ++pauses;
    if (ev == "cdb" && commandName(l["cdb"]) == "P" && l["cdb"].get<std::string>().substr(12, 2) == "00") {
      if (pauses) {
        pausesPerAttempt.push_back(pauses);
        positionAfterWait.push_back(pos);
      }
      pauses = 0;
    }
    if (ev == "timer" && !l.contains("action")) {
      pausesPerAttempt.push_back(pauses);
      positionAfterWait.push_back(pos);
    }
  }
  EXPECT_EQ(pausesPerAttempt, (std::vector<int>{1000, 1000, 1000}));
  EXPECT_EQ(positionAfterWait, (std::vector<int>{16, 16, 16}));
  EXPECT_EQ(lastProgress(p), 32);
  EXPECT_EQ(p.cdbs("BC 00 00 00 00 90").size(), 3u) << "one good read-back per download";
  EXPECT_EQ(finalStatus(p), 51);
  expectResult(p, ResultScreen{"Error code 0x33", kFailedEnglish, "Quit"});
}

// ---------------------------------------------------------------------------------------------------
// The listed cases, one scenario each.

struct Case {
  const char* file;
  const char* line;  // updateLine from the main screen on
  std::vector<std::string> messages;
  int status;  // UpdateStatus at the end
  std::optional<ResultScreen> result;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class UpdateCase : public ::testing::TestWithParam<Case> {};

TEST_P(UpdateCase, PlaysAsTheUpdateMust) {
  const Case& c = GetParam();
  const Played p = scenario(c.file);
  expectRanToEnd(p);
  EXPECT_EQ(updateLine(p), c.line);
  EXPECT_EQ(messages(p), c.messages);
  EXPECT_EQ(finalStatus(p), c.status);
  expectResult(p, c.result);
}

const Case kCases[] = {
    {"disc-left-in-after-the-request.json",
     "U U T U U !e w3000 U U T U U T U U !e w3000 U/58 U/58 T U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 "
     "U/58 Px64 w3000 I I U/58 U/58 R91 D timer fire transfer] A Rrev I [result result]",
     {kTakeOut, kTakeOut},
     0,
     kUpdatedEnglish},
    {"tray-open-at-first-check.json",
     "U/58 U/58 M !e U/58 U/58 M U/58 U/58 [transfer U/58 U/58 M U/58 U/58 Px128 w3000 I I U/58 U/58 S1 R90 "
     "S0 timer fire transfer] A S1 Rrev S0 I [result result]",
     {"Close the tray."},
     0,
     kUpdatedEnglish},
    {"enter-cancels-the-transfer.json",
     "U/58 U/58 T U/58 U/58 [transfer transfer] A U/58 U/58 I Rrev",
     {},
     0,
     std::nullopt},
    {"page-fails-with-sense-code.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px10 P/44 !s transfer] A [result result]",
     {kFailedJapanese},
     0x2C,
     ResultScreen{"Error code 0x2c", kFailedJapanese, "OK"}},
    {"last-page-timeout-let-pass.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px63 P/s0 w3000 w5000 I I U/58 U/58 R91 D timer fire "
     "transfer] A Rrev I [result result]",
     {},
     0,
     kUpdatedEnglish},
    {"last-page-timeout-let-pass-512k.json",
     "U/58 U/58 M U/58 U/58 [transfer U/58 U/58 M U/58 U/58 Px127 P/s0 w3000 w5000 I I U/58 U/58 S1 R90 S0 timer "
     "fire transfer] A S1 Rrev S0 I [result result]",
     {},
     0,
     kUpdatedEnglish},
    {"last-page-fails-with-sense-code.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px63 P/12 !s transfer] A [result result]",
     {kFailedEnglish},
     12,
     ResultScreen{"Error code 0xc", kFailedEnglish, "Quit"}},
    {"download-preparation-fails.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Q/s4 !s transfer] A [result result]",
     {kFailedEnglish},
     0x55,
     ResultScreen{"Error code 0x55", kFailedEnglish, "Quit"}},
    {"read-back-fails-five-times.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px64 w3000 I I U/58 U/58 R91/s4x4 R91/17 transfer] A "
     "[result result]",
     {},
     0x11,
     ResultScreen{"Error code 0x11", kFailedEnglish, "Quit"}},
    {"drive-gone-during-read-back-512k.json",
     "U/58 U/58 M U/58 U/58 [transfer U/58 U/58 M U/58 U/58 Px128 w3000 I/s130 I/s130 U/s130 U/s130 S1/s130 "
     "R90/s130 transfer] A/s130 w30000 [result result]",
     {},
     130,
     kPowerCycleEnglish},
    {"wait-event-unavailable.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px64 transfer] A [result result]",
     {},
     170,
     ResultScreen{"Error code 0xaa", kFailedEnglish, "Quit"}},
    {"version-equal-shift-only.json",
     "!e U/58 U/58 I Rrev",
     {"The selected drive's firmware is the latest version!"},
     0,
     std::nullopt},
    {"version-equal-shift-alt.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px64 w3000 I I U/58 U/58 R91 D timer fire transfer] A "
     "Rrev I [result result]",
     {},
     0,
     ResultScreen{"  Ver.2.KQ-->Ver.2.KQ  ", kUpdatedEnglish.message, "Quit"}},
    {"older-image-shift-alt.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px64 w3000 I I U/58 U/58 R91 D timer fire transfer] A "
     "Rrev I [result result]",
     {},
     221,
     ResultScreen{"Error code 0xdd", "Update failed!", "Quit"}},
    {"drive-held-elsewhere.json",
     "!e U/58 U/58 I Rrev",
     {"The drive is in use (a disc is mounted, or another program holds it).\r\nUnmount the disc and close the "
      "program that uses the drive, then click \"Update\" again."},
     0,
     std::nullopt},
    {"nothing-selected.json",
     "!e",
     {"Please click the \"Update\" button after selecting the drive."},
     0,
     std::nullopt},
    {"verification-revision-mismatch.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px64 w3000 I I U/58 U/58 R91 D timer fire transfer] A "
     "Rrev I [result result]",
     {},
     221,
     ResultScreen{"Error code 0xdd", "アップデートできませんでした。", "OK"}},
    {"verification-read-fails.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px64 w3000 I I U/58 U/58 R91 D timer fire transfer] A "
     "Rrev I/s4 [result result]",
     {},
     221,
     ResultScreen{"Error code 0xdd", "Update failed!", "Quit"}},
    {"verification-read-without-data.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px64 w3000 I I U/58 U/58 R91 D timer fire transfer] A "
     "Rrev I [result result]",
     {},
     221, ResultScreen{"Error code 0xdd", "Update failed!", "Quit"}},
    {"drive-gone-before-update.json", "U/s130 w30000 [result result]", {}, 130, kPowerCycleEnglish},
    {"drive-gone-before-proceed.json", "U/58 U/58 T U/58 U/58 [transfer U/s130 transfer] A/s130 w30000 [result result]",
     {}, 130, kPowerCycleEnglish},
    {"image-replaced-before-update.json", "!e", {kNotFound}, 0, std::nullopt},
    {"image-replaced-before-proceed.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 !e transfer] A",
     {kNotFound},
     0,
     std::nullopt},
    {"older-image-before-proceed.json", "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 !e transfer] A",
     {kNotFound}, 0, std::nullopt},
    {"other-bytes-before-proceed.json", "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 !e transfer] A",
     {kNotFound}, 0, std::nullopt},
    {"wait-events-second-to-fourth-fail.json",
     "U U T U U !e w3000 U U T U U T U U !e U/58 U/58 T U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 "
     "Px64 w3000 I I U/58 U/58 R91 D timer fire transfer] A Rrev I [result result]",
     {kTakeOut, kTakeOut},
     0,
     kUpdatedEnglish},
    {"page-written-at-once.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px64 w3000 I I U/58 U/58 R91 D timer fire transfer] A "
     "Rrev I [result result]",
     {},
     0,
     kUpdatedEnglish},
    {"page-write-no-device-at-once.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px10 P/s130 !s transfer] A [result result]",
     {kFailedEnglish},
     255,
     ResultScreen{"Error code 0xff", kFailedEnglish, "Quit"}},
    {"drive-unplugged-at-a-page-write.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px10 P/s130 !s transfer] A/s130 [result result]",
     {kFailedEnglish},
     255,
     ResultScreen{"Error code 0xff", kFailedEnglish, "Quit"}},
    {"drive-unplugged-during-the-settling-pause-512k.json",
     "U/58 U/58 M U/58 U/58 [transfer U/58 U/58 M U/58 U/58 Px128 w3000 I/s130 I/s130 U/s130 U/s130 S1/s130 "
     "R90/s130 transfer] A/s130 w30000 [result result]",
     {},
     130,
     kPowerCycleEnglish},
    // A prompt closed instead of answered: no removal pause, no further check; the list again.
    {"take-out-prompt-closed-by-escape.json", "U U T U U !e U U I Rrev", {kTakeOut}, 0, std::nullopt},
    {"take-out-prompt-closed-by-the-close-box-before-proceed.json",
     "U/58 U/58 T U/58 U/58 [transfer U U T U U !e transfer] A U U I Rrev", {kTakeOut}, 0, std::nullopt},
    {"close-tray-prompt-closed-by-escape-before-proceed.json",
     "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T/68 !e transfer] A U/58 U/58 I Rrev", {"Close the tray."}, 0,
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, UpdateCase, ::testing::ValuesIn(kCases),
                         [](const auto& tp) { return testName(tp.param.file); });

// Nothing but "not ready" from the tray query: a second's pause after each, 120 passes in all, then the
// end of a drive gone (the power-cycle pause and advice) with the reason given.
TEST(UnexpectedAnswers, TwoMinutesOfThemEndTheUpdateCommandsCheckAsADriveGone) {
  const Played p = scenario("tray-query-unexpected-for-two-minutes.json");
  expectRanToEnd(p);
  std::string line;
  for (int pass = 1; pass < 120; ++pass) line += "U/58 U/58 T/4 w1000 ";
  EXPECT_EQ(updateLine(p), line + "U/58 U/58 T/4 w30000 [result result]");
  EXPECT_EQ(messages(p), std::vector<std::string>{});
  EXPECT_EQ(finalStatus(p), 130);
  expectResult(p, kPowerCycleEnglish);
  const auto details = p.events("detail");
  ASSERT_EQ(details.size(), 1u);
  EXPECT_NE(details[0]["text"].get<std::string>().find("for 2 minutes"), std::string::npos);
}

// The wait event after the pages gets five tries: with four failures the fifth is created and the
// update goes on as usual.
TEST(WaitEvent, FifthTryIsEnough) {
  auto loaded = rehearsal::loadScenario(std::filesystem::path(UPDATE_SCENARIOS_DIR) / "wait-event-unavailable.json");
  ASSERT_TRUE(std::holds_alternative<Scenario>(loaded));
  Scenario s = std::get<Scenario>(loaded);
  ASSERT_EQ(s.eventFailures, 5);
  s.eventFailures = 4;
  const Played p = rehearsal::testing::playScenario(s);
  expectRanToEnd(p);
  EXPECT_EQ(updateLine(p),
            "U/58 U/58 T U/58 U/58 [transfer U/58 U/58 T U/58 U/58 Px64 w3000 I I U/58 U/58 R91 D timer fire "
            "transfer] A Rrev I [result result]");
  EXPECT_EQ(finalStatus(p), 0);
  expectResult(p, kUpdatedEnglish);
}

// A drive that stopped answering: the advice comes only after the 30 s pause, in either language;
// Japanese keeps "OK" on the button.
TEST(PowerCycleAdvice, AfterThePauseInBothLanguages) {
  auto loaded =
      rehearsal::loadScenario(std::filesystem::path(UPDATE_SCENARIOS_DIR) / "drive-gone-during-read-back-512k.json");
  ASSERT_TRUE(std::holds_alternative<Scenario>(loaded));
  Scenario s = std::get<Scenario>(loaded);
  s.locale = "0411";
  const Played p = rehearsal::testing::playScenario(s);
  expectRanToEnd(p);
  EXPECT_EQ(finalStatus(p), 130);
  expectResult(p, ResultScreen{"                       ", "\r\n  ドライブとPCの電源を入れ直してください。", "OK"});
  EXPECT_GE(timeOf(p, "screen", "result", "open"), timeOf(p, "screen", "transfer", "close") + 30000);
}

// Nothing the drive did not send is taken for its answer. A device whose INQUIRY brought only 5 bytes,
// scanned after a supported drive, is not listed and gets nothing but the probe; a verification read
// that brought nothing shows nothing in the transcript (and fails, in the table above).
TEST(StaleBuffers, ADeviceWhoseIdentityNeverArrivedIsNotListedNorSentAnything) {
  const Played p = scenario("short-inquiry-after-the-drive.json");
  expectRanToEnd(p);
  const json* main = p.screenOpen("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ((*main)["lists"]["1001"], json::array({"SCSI Port0 ID2 KOLVAR  KV930             Ver.1.00 "}));
  std::vector<std::string> toTheDevice;
  for (const json& l : p.events("cdb")) {
    if (l["adapter"] == 0 && l["target"] == 3) toTheDevice.push_back(commandName(l["cdb"]));
  }
  EXPECT_EQ(toTheDevice, (std::vector<std::string>{"U", "U", "I"}));
  expectResult(p, kUpdatedEnglish);

  const Played v = scenario("verification-read-without-data.json");
  const std::vector<json> reads = v.cdbs("BC 00 00 04 FF C8");
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[2]["in"], "") << "only the bytes that arrived";
}

// The transfer's media loop takes an unexpected answer with only the busy cursor, but a drive that
// answers at once never makes it spin: every pass lets time pass.
TEST(TransferMediaLoop, AnswersAtOnceStillLetTimePass) {
  const Played p = rehearsal::testing::playJson(R"({
    "files": {"CDRFIRM.BIN": {"image": {"class": "256K", "version": "2KQ9"}}},
    "drives": [{"revision": "1000", "kind": "256K", "latency_ms": 0, "finish_before_return": true,
                "faults": [{"command": "status_query", "occurrence": 2, "asc": 4},
                           {"command": "status_query", "occurrence": 3, "asc": 4},
                           {"command": "status_query", "occurrence": 4, "asc": 4}]}],
    "steps": [{"screen": "terms", "click": 1}, {"screen": "notice", "click": 1},
              {"screen": "main", "select": 0}, {"screen": "main", "click": 1},
              {"screen": "transfer", "click": 1}, {"screen": "result", "click": 1}]})");
  expectRanToEnd(p);
  const std::vector<json> queries = p.cdbs("CB 00");
  ASSERT_EQ(queries.size(), 5u);  // one for the Update command, four for the transfer
  for (std::size_t i = 2; i < queries.size(); ++i) {
    EXPECT_GT(queries[i]["t"].get<std::uint64_t>(), queries[i - 1]["t"].get<std::uint64_t>()) << "pass " << i;
  }
  expectResult(p, kUpdatedEnglish);
}

// A page write that completes before its submission returns is not waited for, so it makes no step of
// the progress bar: done at once, answered no such device at once, or sent to a drive unplugged just
// before it. The pages before it step the bar as usual.
TEST(CommandsAtOnce, APageWriteThatEndsAtOnceIsNotWaitedForAndStepsNothing) {
  for (const char* file : {"page-written-at-once.json", "page-write-no-device-at-once.json",
                           "drive-unplugged-at-a-page-write.json"}) {
    SCOPED_TRACE(file);
    const Played p = scenario(file);
    const auto writes = p.cdbs("F0");
    ASSERT_GT(writes.size(), 10u);
    EXPECT_EQ(writes[9]["waited"], 5);
    EXPECT_EQ(writes[10]["waited"], 0) << "page 10 ended inside its submission";
    const auto afterPage = progressAfterEachPage(p);
    ASSERT_GT(afterPage.size(), 10u);
    EXPECT_EQ(afterPage[9], 16 + 10);
    EXPECT_EQ(afterPage[10], afterPage[9]) << "no step for page 10";
    if (afterPage.size() > 11) {
      EXPECT_EQ(afterPage[11], afterPage[10] + 1) << "page 11 steps again";
    }
  }
}

// A drive change tied to a command goes out right before that command; one tied to a virtual time
// happens exactly then, also in the middle of a pause.
TEST(DrivesThatChange, AtTheNthCommandAndAtAVirtualTime) {
  {
    const Played p = scenario("drive-unplugged-at-a-page-write.json");
    std::size_t commands = 0;
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
      if (p.lines[i]["ev"] == "cdb") ++commands;
      if (p.lines[i]["ev"] != "drive") continue;
      EXPECT_EQ(commands, 105u) << "105 commands went out before the change";
      ASSERT_LT(i + 1, p.lines.size());
      EXPECT_EQ(p.lines[i + 1]["cdb"], "F0 00 00 41 0A 00 84 6D 32 4B 51 39") << "the 106th, page 10";
      EXPECT_EQ(p.lines[i]["present"], false);
    }
    EXPECT_EQ(p.events("drive").size(), 1u);
  }
  {
    const Played p = scenario("drive-unplugged-during-the-settling-pause-512k.json");
    const auto changes = p.events("drive");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["t"], 2000);
    const auto waits = p.events("wait");
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits[0]["ms"], 3000);
    EXPECT_LT(waits[0]["t"].get<std::uint64_t>(), 2000u);
    EXPECT_GT(waits[0]["t"].get<std::uint64_t>() + 3000, 2000u) << "the change falls inside the pause";
  }
}

// A detail that names the image's full path still gives the same transcript on every run: the scratch
// folder reads <work>.
TEST(Transcript, TheSameOnEveryRunEvenWithAPathInADetail) {
  const Played first = scenario("image-replaced-before-update.json");
  const Played second = scenario("image-replaced-before-update.json");
  EXPECT_EQ(first.lines, second.lines);
  const std::vector<json> boxes = first.events("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["detail"].get<std::string>().rfind("<work>/CDRFIRM.BIN", 0), 0u);
}

// The drive list as the main screen's list events leave it after the first opening of the main screen,
// one entry per event.
std::vector<json> listChanges(const Played& p) {
  std::vector<json> out;
  for (const auto& l : p.events("list")) out.push_back(l["entries"]);
  return out;
}

// No update, no transfer or a cancelled one: the list is emptied and filled again by a fresh scan.
// A missing selection changes nothing.
TEST(BackToTheList, RescanAfterACancelOrAnUpToDateDriveButNotForAMissingSelection) {
  const json entry = json::array({"SCSI Port0 ID2 KOLVAR  KV930             Ver.1.00 "});
  EXPECT_EQ(listChanges(scenario("enter-cancels-the-transfer.json")), (std::vector<json>{json::array(), entry}));
  const json upToDate = json::array({"SCSI Port0 ID2 KOLVAR  KV930             Ver.2.KQ "});
  EXPECT_EQ(listChanges(scenario("version-equal-shift-only.json")), (std::vector<json>{json::array(), upToDate}));
  EXPECT_EQ(listChanges(scenario("nothing-selected.json")), std::vector<json>{});
}

}  // namespace
}  // namespace scenarios
