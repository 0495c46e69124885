// Rehearsals of the start of a run, played as CI plays them: which addresses the scan asks and with
// which commands, the drive list's entries, the language of every screen and message after the terms
// screen, and the notice screen's image-version label.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/rehearsal_fixture.h"
#include "res/catalogue.h"

namespace rehearsal {
namespace {

using nlohmann::json;
using testing::Played;
using testing::expectCleanEnd;

const std::filesystem::path kScenarios = UPDATER_START_SCENARIOS;

// A scenario that does not load is recorded as a failure and gives an empty Played, so the calling
// test goes on to its own checks with no lines and no events.
Played play(const std::string& file) {
  auto loaded = loadScenario(kScenarios / file);
  if (auto* e = std::get_if<ScenarioError>(&loaded)) {
    ADD_FAILURE() << file << ": " << e->text();
    return {};
  }
  return testing::playScenario(std::get<Scenario>(loaded));
}

// Copies the text into a std::string, which can be compared with the JSON values of a transcript.
// An id without a row gives an empty string, so a mistyped id would compare against "".
std::string row(int id) { return std::string(res::Catalogue::builtIn().text(id)); }

// A list entry as the scan builds it for a drive that reports the supported identity.
std::string entry(int adapter, int target, const std::string& tail) {
  // `tail` is the revision as shown, either with a space or with the fourth revision byte at its
  // end. entry(0, 5, "1.00 ") gives "SCSI Port0 ID5 KOLVAR  KV930", 11 spaces, then "  Ver.1.00 ":
  // 28 + 11 + 6 + 5 = 50 characters. An empty tail, for a revision that could not be read, leaves
  // 45.
  return "SCSI Port" + std::to_string(adapter) + " ID" + std::to_string(target) + " KOLVAR  KV930" +
         std::string(11, ' ') + "  Ver." + tail;
}

// Gives the control texts as they were when the screen opened, keyed by control id as a string;
// later changes come as "text" events and are not included. A screen that did not open gives an
// empty object.
json controlsAtOpen(const Played& p, const std::string& screen) {
  const json* open = p.screenOpen(screen);
  return open ? (*open)["controls"] : json::object();
}

std::vector<std::string> listAtMainOpen(const Played& p) {
  const json* open = p.screenOpen("main");
  if (!open) return {};
  // 1001 is the id of the drive list box. The result is empty both when the main screen did not
  // open and when it opened without this list.
  return (*open)["lists"].value("1001", std::vector<std::string>{});
}

bool at(const json& cdb, int adapter, int target) { return cdb["adapter"] == adapter && cdb["target"] == target; }

// `prefix` is the start of the command in hex text, such as "12" for INQUIRY or "00" for TEST UNIT
// READY; left empty, it selects every command sent to the address. The order of the transcript is
// kept, so front() belongs to the first scan and back() to the latest.
std::vector<json> cdbsTo(const Played& p, int adapter, int target, const std::string& prefix = "") {
  std::vector<json> out;
  for (const auto& c : p.cdbs(prefix)) {
    if (at(c, adapter, target)) out.push_back(c);
  }
  return out;
}

// The first two hex bytes of each command to one address: enough to tell FE 01 from FE 00.
std::vector<std::string> commandsTo(const Played& p, int adapter, int target) {
  std::vector<std::string> out;
  // Five characters are two hex pairs and the space between them.
  for (const auto& c : cdbsTo(p, adapter, target)) out.push_back(c["cdb"].get<std::string>().substr(0, 5));
  return out;
}

// Lists the addresses in the order they were asked and keeps repeats, so a second scan doubles the
// list. Comparing it with the expected order therefore checks sequence and number at once.
std::vector<std::pair<int, int>> inquiryAddresses(const Played& p) {
  std::vector<std::pair<int, int>> out;
  for (const auto& c : p.cdbs("12")) out.emplace_back(c["adapter"].get<int>(), c["target"].get<int>());
  return out;
}

std::vector<std::pair<int, int>> servedAddressesInScanOrder() {
  std::vector<std::pair<int, int>> out;
  // The target runs fastest: 0:0 to 0:6, then 1:0 and so on, 4 * 7 = 28 addresses.
  for (int a = 0; a < 4; ++a)
    for (int t = 0; t < 7; ++t) out.emplace_back(a, t);
  return out;
}

// Index of the first transcript line that satisfies `match`, or the number of lines.
template <typename Match>
std::size_t firstLine(const Played& p, Match match) {
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    if (match(p.lines[i])) return i;
  }
  // "Not found" is larger than every real index, so a check that a line comes after another also
  // passes when it is missing. Such a check needs a second one against the number of lines.
  return p.lines.size();
}

// Parametrised cases are named and printed by their scenario file.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& c) {
  // GoogleTest accepts only letters, digits and underscores in these names, so the extension goes
  // and hyphens are replaced: "notice-version-two-keys.json" becomes "notice_version_two_keys".
  std::string name = c.param.file;
  name = name.substr(0, name.find('.'));
  for (char& ch : name) ch = ch == '-' ? '_' : ch;
  return name;
}

// ---------------------------------------------------------------------------------------------
// Drive discovery

TEST(DiscoveryScenarios, TwoDrivesAreListedInScanOrderAndEntryOneIsRowOne) {
  const Played p = play("two-drives-in-scan-order.json");
  expectCleanEnd(p);
  // The adapter decides before the target, so 0:5 comes ahead of 1:0 although its target number is
  // higher. Rows count from 0, which makes the drive at 1:0 row 1.
  const std::vector<std::string> expected = {entry(0, 5, "1.00 "), entry(1, 0, "1.01 ")};
  ASSERT_EQ(listAtMainOpen(p), expected);
  for (const auto& e : expected) EXPECT_EQ(e.size(), 50u) << e;
  EXPECT_EQ(controlsAtOpen(p, "main")["1008"], row(140)) << "more than one drive";

  // Everything Update sends before the transfer screen opens goes to the address of row 1.
  const std::size_t mainOpen = firstLine(p, [](const json& l) {
    return l["ev"] == "screen" && l["screen"] == "main" && l["action"] == "open";
  });
  const std::size_t transferOpen = firstLine(p, [](const json& l) {
    return l["ev"] == "screen" && l["screen"] == "transfer" && l["action"] == "open";
  });
  // Without this check a transfer screen that never opened would stretch the range below to the
  // end of the transcript and take in commands from later steps.
  ASSERT_LT(transferOpen, p.lines.size());
  std::size_t updateCommands = 0;
  for (std::size_t i = mainOpen; i < transferOpen; ++i) {
    if (p.lines[i]["ev"] != "cdb") continue;
    ++updateCommands;
    EXPECT_TRUE(at(p.lines[i], 1, 0)) << p.lines[i];
  }
  // Shows that the loop had something to check. It also fails when the main screen did not open,
  // because the range is empty then.
  EXPECT_GT(updateCommands, 0u);
  EXPECT_FALSE(cdbsTo(p, 1, 0, "CB").empty()) << "the tray query of the 256 KiB class";

  EXPECT_TRUE(p.cdbs("FE").empty()) << "no maintenance switch for the 256 KiB class";
  const auto lists = p.events("list");
  ASSERT_FALSE(lists.empty()) << "the cancelled transfer rescans";
  // The last list event is the one after the cancelled transfer, and the rescan has to find the
  // same two drives in the same order.
  EXPECT_EQ(lists.back()["entries"].get<std::vector<std::string>>(), expected);
}

TEST(DiscoveryScenarios, HeldKeysShowTheFourthRevisionByte) {
  const Played p = play("held-keys-fourth-revision-byte.json");
  expectCleanEnd(p);
  // With the keys held, the fourth revision byte takes the place of the trailing space: "1.02" is
  // followed by "0", and the entry is still 50 characters long.
  const std::vector<std::string> expected = {entry(1, 3, "1.020")};
  EXPECT_EQ(listAtMainOpen(p), expected);
  EXPECT_EQ(expected.front().size(), 50u);
  EXPECT_EQ(controlsAtOpen(p, "notice")["1018"], "") << "the keys went down after the notice screen opened";
}

TEST(DiscoveryScenarios, NearMissIdentitiesAnswerButAreNotListed) {
  const Played p = play("near-miss-identities-not-listed.json");
  expectCleanEnd(p);
  EXPECT_EQ(listAtMainOpen(p), std::vector<std::string>{entry(0, 5, "1.00 ")});
  for (int target : {1, 3}) {
    const auto inquiries = cdbsTo(p, 0, target, "12");
    ASSERT_EQ(inquiries.size(), 1u) << "target " << target;
    // Status 1 means that the request itself succeeded, so these two drives are turned down for
    // what they answered. The missing BC command then shows that the identity is checked before
    // the revision is read.
    EXPECT_EQ(inquiries.front()["status"], 1) << "the device answered; its identity decides";
    EXPECT_TRUE(cdbsTo(p, 0, target, "BC").empty()) << "no revision read for target " << target;
  }
  EXPECT_EQ(cdbsTo(p, 0, 5, "BC").size(), 1u);
}

TEST(DiscoveryScenarios, OnlyAdaptersZeroToThreeAndTargetsZeroToSixAreProbed) {
  const Played p = play("unserved-addresses-never-probed.json");
  expectCleanEnd(p);
  for (const auto& c : p.cdbs()) {
    EXPECT_LE(c["adapter"].get<int>(), 3) << c;
    EXPECT_LE(c["target"].get<int>(), 6) << c;
  }
  // Equality with the full list proves more than the limits above: each of the 28 addresses is
  // asked once, in order, with none left out.
  EXPECT_EQ(inquiryAddresses(p), servedAddressesInScanOrder());
  for (const auto& [a, t] : servedAddressesInScanOrder()) {
    EXPECT_EQ(cdbsTo(p, a, t, "00").size(), 2u) << "two TEST UNIT READY before the INQUIRY to " << a << ":" << t;
  }
  EXPECT_EQ(listAtMainOpen(p), std::vector<std::string>{entry(3, 6, "1.00 ")});
}

TEST(DiscoveryScenarios, AFailedRevisionReadShowsNoRevisionNotTheDriveBefore) {
  const Played p = play("failed-revision-read.json");
  expectCleanEnd(p);
  const auto read = cdbsTo(p, 0, 4, "BC");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_NE(read.front()["status"], 1);
  // The second entry ends right after "Ver.". Had the text of the drive before been kept, it would
  // show "1.00 " for 0:4 as well.
  const std::vector<std::string> expected = {entry(0, 2, "1.00 "), entry(0, 4, "")};
  EXPECT_EQ(listAtMainOpen(p), expected);
}

TEST(DiscoveryScenarios, NoDriveAtStartUpShowsTheMessageAndEnds) {
  const Played p = play("no-drive-at-start-up.json");
  expectCleanEnd(p);
  // The message comes after a complete scan; the search does not stop before all 28 addresses have
  // been asked.
  EXPECT_EQ(inquiryAddresses(p), servedAddressesInScanOrder());
  const auto boxes = p.events("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.front()["text"], row(113)) << "Japanese system, language untouched";
  EXPECT_EQ(boxes.front()["caption"], "Updater");
  EXPECT_EQ(boxes.front()["icon"], "exclamation");
  EXPECT_EQ(p.screenOpen("main"), nullptr) << "the main screen is never shown";
  ASSERT_EQ(p.events("quit").size(), 1u);
  EXPECT_EQ(p.events("quit").front()["code"], 0);
}

TEST(DiscoveryScenarios, ARescanThatFindsNothingEmptiesTheListAndKeepsTheMainScreen) {
  const Played p = play("rescan-after-latest-version-finds-nothing.json");
  expectCleanEnd(p);
  // The revision "2KQ9" is shown as "2.KQ" and a space, the fourth byte being left out without the
  // held keys.
  EXPECT_EQ(listAtMainOpen(p), std::vector<std::string>{entry(0, 2, "2.KQ ")});
  const auto boxes = p.events("msgbox");
  ASSERT_EQ(boxes.size(), 1u) << "the rescan adds no message of its own";
  EXPECT_EQ(boxes.front()["text"], row(120));

  const std::size_t box = firstLine(p, [](const json& l) { return l["ev"] == "msgbox"; });
  const std::size_t emptied = firstLine(p, [](const json& l) {
    return l["ev"] == "list" && l["screen"] == "main" && l["entries"].empty();
  });
  EXPECT_GT(emptied, box);
  // Needed beside the check before it, because a list event that was not found would have the
  // index p.lines.size() and would also come after the box.
  EXPECT_LT(emptied, p.lines.size()) << "the list empties";
  // Two scans of 28 addresses each.
  EXPECT_EQ(inquiryAddresses(p).size(), 56u) << "the start-up scan and the full rescan";
  EXPECT_EQ(cdbsTo(p, 0, 2, "12").back()["status"], 0x82) << "the drive is gone";
  // Changed texts of the main screen would appear as "text" events, so their absence shows that
  // the rescan touched the list and nothing else.
  for (const auto& t : p.events("text")) EXPECT_NE(t["screen"], "main") << "instruction and labels keep their texts";
  // The main screen stayed open: it closes only through its Cancel, after the rescan.
  const std::size_t quit = firstLine(p, [](const json& l) { return l["ev"] == "quit"; });
  EXPECT_GT(quit, emptied);
}

TEST(DiscoveryScenarios, The512KClassReadsEachRevisionInsideTheMaintenanceSwitch) {
  const Played p = play("maintenance-switch-around-512k-read.json");
  expectCleanEnd(p);
  // The order matters: the switch goes on after the identity has matched, the revision is read,
  // and the switch goes off again before the scan moves on.
  const std::vector<std::string> scanOfAMatch = {"00 00", "00 00", "12 00", "FE 01", "BC 00", "FE 00"};
  EXPECT_EQ(commandsTo(p, 0, 2), scanOfAMatch);
  EXPECT_EQ(commandsTo(p, 2, 1), scanOfAMatch);
  // Two drives with one FE 01 and one FE 00 each. Addresses without a matching drive must not get
  // the switch, so the count covers the whole bus.
  EXPECT_EQ(p.cdbs("FE").size(), 4u) << "the switch only around the two drives' reads";
  const std::vector<std::string> expected = {entry(0, 2, "1.00 "), entry(2, 1, "1.10 ")};
  EXPECT_EQ(listAtMainOpen(p), expected);
}

TEST(DiscoveryScenarios, AnswersCutShortBringOnlyWhatArrived) {
  const Played p = play("answers-cut-short-in-the-scan.json");
  expectCleanEnd(p);
  // The drive at 0:1 is missing from the list since its identity was incomplete, whereas 0:3 and
  // 0:5 are listed with an empty revision because just the later read was short.
  const std::vector<std::string> expected = {entry(0, 3, ""), entry(0, 5, ""), entry(0, 6, "1.06 ")};
  EXPECT_EQ(listAtMainOpen(p), expected);
  const auto inquiry = cdbsTo(p, 0, 1, "12");
  ASSERT_EQ(inquiry.size(), 1u);
  EXPECT_EQ(inquiry[0]["status"], 1) << "a short transfer is no error of the request";
  // The transcript writes a byte as two hex digits with a space between bytes: 31 bytes take 31 *
  // 3 characters less the last space, 92 in all.
  EXPECT_EQ(inquiry[0]["in"].get<std::string>().size(), 31u * 3 - 1) << "31 bytes arrived";
  EXPECT_TRUE(cdbsTo(p, 0, 1, "BC").empty()) << "an identity cut short is not the supported drive";
  // These are the characters "103". Three bytes arrived and the entry still shows no revision, so
  // a partial one is not displayed.
  EXPECT_EQ(cdbsTo(p, 0, 3, "BC").at(0)["in"], "31 30 33");
  EXPECT_EQ(cdbsTo(p, 0, 5, "BC").at(0)["in"], "");
}

// Drives that change while the program runs: one plugged in between the start-up scan and a rescan,
// and drives reflashed, swapped for another model or unplugged before it.
TEST(DiscoveryScenarios, ARescanFindsTheDrivesAsTheyAreNow) {
  {
    const Played p = play("drive-plugged-in-before-the-rescan.json");
    expectCleanEnd(p);
    EXPECT_EQ(listAtMainOpen(p), std::vector<std::string>{entry(0, 2, "2.KQ ")});
    // The first INQUIRY to this address belongs to the start-up scan, before the drive was plugged
    // in.
    const auto before = cdbsTo(p, 0, 4, "12").at(0);
    EXPECT_EQ(before["status"], 0x82) << "not on the bus at start-up";
    EXPECT_EQ(before["waited"], 0) << "an address without a drive answers at once";
    const auto lists = p.events("list");
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back()["entries"], json({entry(0, 2, "2.KQ "), entry(0, 4, "1.00 ")}));
  }
  {
    const Played p = play("drives-changed-before-the-rescan.json");
    expectCleanEnd(p);
    EXPECT_EQ(listAtMainOpen(p), (std::vector<std::string>{entry(0, 2, "2.KQ "), entry(0, 3, "1.03 "),
                                                           entry(0, 5, "1.05 ")}));
    // The transcript has one "drive" event for each change, in the order made: new revision at
    // 0:2, another product at 0:3, and the drive at 0:5 gone.
    const auto changes = p.events("drive");
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0]["revision"], "1000");
    EXPECT_EQ(changes[1]["product"], "KV931           ");
    EXPECT_EQ(changes[2]["present"], false);
    EXPECT_EQ(p.events("list").back()["entries"], json({entry(0, 2, "1.00 ")}));
    // The single BC command is from the start-up scan. At the rescan the product no longer
    // matches, so the drive is passed over after its INQUIRY.
    EXPECT_EQ(cdbsTo(p, 0, 3, "BC").size(), 1u) << "the other model gets no revision read at the rescan";
    EXPECT_EQ(cdbsTo(p, 0, 5, "12").back()["status"], 0x82);
  }
}

// ---------------------------------------------------------------------------------------------
// System commands the screens leave to the window system

TEST(SystemCommandScenarios, MovingChangesNothingAndClosingCancelsTheScreen) {
  {
    const Played p = play("system-move-then-close-on-main.json");
    ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
    expectCleanEnd(p);
    ASSERT_NE(p.screenOpen("main"), nullptr) << "the moves left the terms and main screens waiting";
    const std::size_t mainOpen = firstLine(p, [](const json& l) {
      return l["ev"] == "screen" && l["screen"] == "main" && l["action"] == "open";
    });
    const std::size_t quit = firstLine(p, [](const json& l) { return l["ev"] == "quit"; });
    // If the main screen had not opened, mainOpen would be the number of lines and no quit line
    // could come after it, so this check fails in that case too.
    EXPECT_GT(quit, mainOpen) << "the close ends the program as Cancel does";
    EXPECT_TRUE(p.events("msgbox").empty());
    EXPECT_EQ(p.events("screen").back()["result"], -1);
  }
  {
    const Played p = play("system-close-on-terms.json");
    ASSERT_EQ(p.status, kExitRanToEnd) << p.errors;
    expectCleanEnd(p);
    const auto screens = p.events("screen");
    // One event for the terms screen opening and one for its closing, so no further screen came
    // up.
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1]["result"], 2) << "the terms screen's cancel result";
    EXPECT_EQ(p.screenOpen("notice"), nullptr);
    // The drives are not touched before the terms are accepted: closing this screen ends the run
    // without a command on the bus.
    EXPECT_TRUE(p.cdbs().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// The keyboard between two reads of one scan

struct KeysCase {
  const char* file;
};
// GoogleTest finds this overload through the type's namespace and prints the file name in failure
// messages in place of the raw bytes of the struct.
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.file; }

class KeysBetweenReads : public ::testing::TestWithParam<KeysCase> {};

TEST_P(KeysBetweenReads, OnlyTheFirstEntryShowsItsFourthRevisionByte) {
  const Played p = play(GetParam().file);
  expectCleanEnd(p);
  // The keys are read anew for each drive. They are down for 0:2, which shows its fourth byte, and
  // released by the time 0:5 is read, so that entry ends in a space.
  EXPECT_EQ(listAtMainOpen(p), (std::vector<std::string>{entry(0, 2, "1.020"), entry(0, 5, "1.03 ")}));
  std::vector<bool> shift;
  for (const auto& k : p.events("keys")) shift.push_back(k["shift"]);
  // The number of reads is checked along with their values: one more or one fewer reading of the
  // keyboard would make the vectors differ in length.
  EXPECT_EQ(shift, (std::vector<bool>{true, true, false})) << "the notice screen's read, then one per drive";
}

INSTANTIATE_TEST_SUITE_P(StartScenarios, KeysBetweenReads,
                         ::testing::Values(KeysCase{"keys-released-between-two-reads.json"},
                                           KeysCase{"keys-released-at-a-virtual-time.json"}),
                         caseName<KeysCase>);

// ---------------------------------------------------------------------------------------------
// Another instance, a locale given as a POSIX locale string

TEST(StartScenarios, AnotherInstanceRunningEndsTheStartAtOnce) {
  const Played p = play("other-instance-running.json");
  EXPECT_EQ(p.status, kExitRanToEnd) << p.errors;
  // The exit line is the whole transcript, which means no screen, message box or drive command
  // came before it.
  ASSERT_EQ(p.lines.size(), 1u);
  EXPECT_EQ(p.lines[0]["ev"], "exit");
  EXPECT_EQ(p.lines[0]["code"], 0);
}

TEST(StartScenarios, APosixLocaleIsMappedAsThePlatformMapsTheSystemsAndSaysSo) {
  struct Case {
    const char* file;
    const char* posix;
    const char* id;
  };
  // "ja" is the language code for Japanese and maps to 0411. "jp" is the country code, not a
  // language, and the result is 0409, English.
  for (const Case& c : {Case{"posix-locale-japanese.json", "ja_JP.UTF-8", "0411"},
                        Case{"posix-locale-malformed.json", "jp_JP.UTF-8", "0409"}}) {
    SCOPED_TRACE(c.file);
    const Played p = play(c.file);
    ASSERT_FALSE(p.lines.empty());
    // Compares the whole object, so an additional field in the line would fail as well. The line
    // has to come first, ahead of the first screen.
    EXPECT_EQ(p.lines[0], json({{"t", 0}, {"ev", "locale"}, {"posix", c.posix}, {"language_id", c.id}}));
    EXPECT_EQ(p.events("locale").size(), 1u);
  }
  EXPECT_TRUE(play("code-409-untouched.json").events("locale").empty()) << "an identifier given as such";
}

// ---------------------------------------------------------------------------------------------
// The language from the terms screen on

struct ScreenTexts {
  // The two functions below fill these members by position, so the order here and the order of
  // their lists have to stay the same.
  std::string next, cancel, heading, precautions;  // notice
  std::string update, quit, instruction;           // main, one drive found
  std::string noSelection;                         // the message for Update with nothing selected
};

ScreenTexts japaneseTexts() {
  // Cancel is written in half-width characters on the notice screen and in full-width ones on the
  // main screen, which is why the two labels are kept as separate members.
  return {"次へ", "ｷｬﾝｾﾙ", "以下の注意事項を守らないと、システムが故障する恐れがあります。", row(142),
          "実行", "キャンセル", "次の該当ドライブが見つかりました。アップデートする\r\nドライブを選択してください。",
          row(115)};
}

ScreenTexts englishTexts() {
  return {"Next", "Cancel", row(108), row(141), "Update", "Cancel", row(112), row(116)};
}

// `japanese` is the language expected after the terms screen, not that of the system: a Japanese
// system on which English is picked has false.
struct LanguageCase {
  const char* file;
  bool japanese;
};
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.file; }

class LanguageScenarios : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageScenarios, NoticeMainScreenAndMessagesFollowTheTermsScreen) {
  const Played p = play(GetParam().file);
  expectCleanEnd(p);
  const ScreenTexts want = GetParam().japanese ? japaneseTexts() : englishTexts();
  const json notice = controlsAtOpen(p, "notice");
  EXPECT_EQ(notice["1"], want.next);
  EXPECT_EQ(notice["2"], want.cancel);
  EXPECT_EQ(notice["1007"], want.heading);
  EXPECT_EQ(notice["1017"], want.precautions);
  const json main = controlsAtOpen(p, "main");
  EXPECT_EQ(main["1"], want.update);
  EXPECT_EQ(main["2"], want.quit);
  EXPECT_EQ(main["1008"], want.instruction);
  // This depends on the scenario pressing Update with no drive selected, so a file added to the
  // suite below needs such a step.
  EXPECT_TRUE(p.hasMessage(want.noSelection));
}

INSTANTIATE_TEST_SUITE_P(StartScenarios, LanguageScenarios,
                         ::testing::Values(LanguageCase{"english-chosen-on-japanese-system.json", false},
                                           LanguageCase{"code-409-untouched.json", false},
                                           LanguageCase{"reselect-japanese.json", true},
                                           LanguageCase{"reselect-english-on-409.json", false},
                                           LanguageCase{"posix-locale-japanese.json", true},
                                           LanguageCase{"posix-locale-malformed.json", false}),
                         caseName<LanguageCase>);

std::vector<json> termsTextChanges(const Played& p) {
  std::vector<json> out;
  for (const auto& t : p.events("text")) {
    if (t["screen"] == "terms") out.push_back(t);
  }
  return out;
}

// Starts with the text at opening and applies the later changes in order, so the last one wins.
// For button "1" on a Japanese system that is "はい" at first and "Agree" once English is picked.
// Without changes the opening text is returned.
std::string termsTextAfterChanges(const Played& p, const std::string& id) {
  std::string text = controlsAtOpen(p, "terms").value(id, std::string());
  for (const auto& t : termsTextChanges(p)) {
    if (t["id"] == id) text = t["text"];
  }
  return text;
}

TEST(TermsScenarios, EnglishPickedOnAJapaneseSystemCarriesThroughToTheResult) {
  const Played p = play("english-chosen-on-japanese-system.json");
  expectCleanEnd(p);
  const json terms = controlsAtOpen(p, "terms");
  EXPECT_EQ(terms["1"], "はい");
  EXPECT_EQ(terms["1016"], "Japanese");
  // The two built-in terms texts are identical, so the scenario uses distinct ones; otherwise it
  // could not be seen which language was looked up.
  EXPECT_EQ(terms["1000"], "TERMS IN JAPANESE");
  EXPECT_EQ(termsTextAfterChanges(p, "1"), "Agree");
  EXPECT_EQ(termsTextAfterChanges(p, "2"), "Cancel");
  EXPECT_EQ(termsTextAfterChanges(p, "1013"), row(136));
  EXPECT_EQ(termsTextAfterChanges(p, "1000"), "TERMS IN ENGLISH");

  const json transfer = controlsAtOpen(p, "transfer");
  EXPECT_EQ(transfer["1"], "Proceed");
  EXPECT_EQ(transfer["1014"], "Cancel");
  EXPECT_EQ(transfer["1005"], row(123));
  const json result = controlsAtOpen(p, "result");
  EXPECT_EQ(result["1"], "Quit");
  EXPECT_EQ(result["1009"], row(128));
  // The old version comes from the drive's revision and the new one from the image "2KQ9", both
  // shown with three characters and a dot.
  EXPECT_EQ(result["1006"], "  Ver.1.00-->Ver.2.KQ  ");
}

TEST(TermsScenarios, Code409OpensInEnglishWithEnglishSelected) {
  const Played p = play("code-409-untouched.json");
  expectCleanEnd(p);
  const json terms = controlsAtOpen(p, "terms");
  EXPECT_EQ(terms["1"], "Agree");
  EXPECT_EQ(terms["2"], "Cancel");
  EXPECT_EQ(terms["1013"], row(136));
  EXPECT_EQ(terms["1016"], "English");
  EXPECT_EQ(terms["1000"], "TERMS IN ENGLISH");
  // No text changes after opening, so the screen was built in English from the start and not
  // switched to it.
  EXPECT_TRUE(termsTextChanges(p).empty());
}

TEST(TermsScenarios, ReselectingJapaneseKeepsTheJapaneseScreen) {
  const Played p = play("reselect-japanese.json");
  expectCleanEnd(p);
  const json terms = controlsAtOpen(p, "terms");
  EXPECT_EQ(terms["1"], "はい");
  EXPECT_EQ(terms["1000"], "TERMS IN JAPANESE");
  // Picking the language that is already shown must not rewrite any text. On failure the first
  // change is printed.
  EXPECT_TRUE(termsTextChanges(p).empty()) << termsTextChanges(p).front();
}

TEST(TermsScenarios, EveryUseOfTheListLooksTheTermsTextUpAgain) {
  const Played p = play("reselect-english-on-409.json");
  expectCleanEnd(p);
  const auto boxes = p.events("msgbox");
  std::size_t noLicense = 0;
  for (const auto& b : boxes) {
    // The scenario also raises other boxes, such as the one for Update with nothing selected, and
    // these are passed over.
    if (b["text"] != "NO License DATA") continue;
    ++noLicense;
    EXPECT_EQ(b["icon"], "information");
    EXPECT_EQ(b["caption"], "Updater");
  }
  // One look-up at opening, two for the picks, one for closing the list and one for losing the
  // focus: 1 + 2 + 1 + 1 = 5. The text is missing, so each look-up leaves a box that can be
  // counted.
  EXPECT_EQ(noLicense, 5u) << "at opening, two picks of English, the list closed up, the focus lost";
  EXPECT_EQ(termsTextAfterChanges(p, "1"), "Agree");
}

TEST(TermsScenarios, AMissingTermsTextIsReportedAndTheScreenStillWorks) {
  const Played p = play("terms-text-missing.json");
  expectCleanEnd(p);
  ASSERT_FALSE(p.lines.empty());
  // The box is the first line of the transcript, ahead of the event that the terms screen opened.
  EXPECT_EQ(p.lines.front()["ev"], "msgbox") << "reported while the screen opens";
  EXPECT_EQ(p.lines.front()["text"], "NO License DATA");
  EXPECT_EQ(p.lines.front()["icon"], "information");
  const json terms = controlsAtOpen(p, "terms");
  EXPECT_EQ(terms["1000"], "");
  EXPECT_EQ(terms["1016"], "") << "no language selected";
  EXPECT_EQ(terms["1012"], "") << "no model label";
  EXPECT_EQ(terms["1"], "はい");

  // Picking English causes another look-up, but that one finds its text, so no second box follows
  // and the screen can be used as normal.
  EXPECT_EQ(p.events("msgbox").size(), 1u) << "the English text exists";
  EXPECT_EQ(termsTextAfterChanges(p, "1000"), "TERMS IN ENGLISH");
  EXPECT_EQ(termsTextAfterChanges(p, "1"), "Agree");
  EXPECT_EQ(controlsAtOpen(p, "notice")["1"], "Next");
}

// ---------------------------------------------------------------------------------------------
// The notice screen's image-version label

struct VersionLabelCase {
  const char* file;
  const char* label;
};
void PrintTo(const VersionLabelCase& c, std::ostream* os) { *os << c.file; }

class NoticeVersionLabel : public ::testing::TestWithParam<VersionLabelCase> {};

TEST_P(NoticeVersionLabel, ShowsTheImageVersionOnlyWithAllThreeKeys) {
  const Played p = play(GetParam().file);
  expectCleanEnd(p);
  const json notice = controlsAtOpen(p, "notice");
  // With the three keys held the label shows all four characters of the version, the first one set
  // off by a dot; with two keys it is empty.
  EXPECT_EQ(notice["1018"], GetParam().label);
  EXPECT_EQ(notice["1019"], "");
  EXPECT_EQ(notice["1011"], "");
}

INSTANTIATE_TEST_SUITE_P(StartScenarios, NoticeVersionLabel,
                         ::testing::Values(VersionLabelCase{"notice-version-three-keys.json", "Ver.A.BCD"},
                                           VersionLabelCase{"notice-version-two-keys.json", ""}),
                         caseName<VersionLabelCase>);

// ---------------------------------------------------------------------------------------------
// Every scenario of the folder says what it shows.

TEST(StartScenarioFiles, EachHasADescription) {
  std::set<std::filesystem::path> files;
  for (const auto& f : std::filesystem::directory_iterator(kScenarios)) {
    if (f.path().extension() == ".json") files.insert(f.path());
  }
  // Without a file the loop below would check nothing and the test would pass.
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    std::ifstream in(f);
    const json doc = json::parse(in);
    // A missing description is read as an empty string, so leaving it out fails in the same way as
    // leaving it blank.
    EXPECT_FALSE(doc.value("description", std::string()).empty()) << f.filename();
  }
}

}  // namespace
}  // namespace rehearsal
