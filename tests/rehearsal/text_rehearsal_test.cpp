// updater-rehearse --text plays a scenario through the terminal back end on a pseudo-terminal, the
// scripted user typing its keys: the transcript is the headless one, and the terminal shows the
// screens, the prompts and the progress line.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "rehearsal/text_play.h"
#include "tests/support/each_test.h"
#include "tests/support/rehearsal_fixture.h"
#include "tests/support/transcript_lines.h"

namespace rehearsal {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Played;

// Plays each scenario twice, once headless and once through playText with its terminal captured in
// a string, and compares the two transcripts line by line. playThroughTerminal gathers status,
// transcript, errors and terminal text into PlayedText, and expectSameRun does the comparing. The
// scenario files of three folders are registered as separate tests while the program starts,
// through scenariosIn, load and playsAlike. The remaining tests build or alter scenarios in code
// and search the terminal text for expected pieces in order.
struct PlayedText {
  Played played;
  std::string terminal;  // as shown, with the terminal's line ends as line feeds
};

// Only a carriage return directly before a line feed is dropped, so "a\r\nb" becomes "a\nb". A
// lone one, as in "\r[#", stays, because the progress line test counts the redraws by it.
PlayedText playThroughTerminal(const Scenario& scenario) {
  std::ostringstream out, err, shown;
  PlayedText p;
  TextPlayOptions text;
  text.terminal = &shown;
  p.played.status = playText(scenario, out, err, {}, text);
  p.played.lines = test_support::parseLines(out.str());
  p.played.errors = err.str();
  for (std::size_t i = 0; i < shown.str().size(); ++i) {
    const char c = shown.str()[i];
    if (c == '\r' && i + 1 < shown.str().size() && shown.str()[i + 1] == '\n') continue;
    p.terminal += c;
  }
  return p;
}

// The transcript without its timing fields: when a line was written and how long a command waited.
std::vector<json> untimed(const std::vector<json>& lines) {
  // The loop takes each line by value, so the caller's transcript keeps its timing fields. Erasing
  // a key that a line lacks does nothing, but each line must be a JSON object.
  std::vector<json> out;
  for (json l : lines) {
    l.erase("t");
    l.erase("waited");
    out.push_back(std::move(l));
  }
  return out;
}

// A scenario that does not load is reported with its error text first; std::get then throws
// std::bad_variant_access, so no caller goes on with a half-made scenario.
Scenario load(const fs::path& file) {
  auto loaded = loadScenario(file);
  if (auto* e = std::get_if<ScenarioError>(&loaded)) ADD_FAILURE() << file << ": " << e->text();
  return std::get<Scenario>(loaded);
}

// Compares sameness, not success: a scenario that ends in an error passes too, as long as both
// ways of playing give the same status and the same lines.
void expectSameRun(const Scenario& scenario, const std::string& name) {
  const Played headless = testing::playScenario(scenario);
  const PlayedText text = playThroughTerminal(scenario);
  EXPECT_EQ(text.played.status, headless.status) << name << "\n" << text.played.errors;
  ASSERT_FALSE(text.played.lines.empty()) << name << "\n" << text.played.errors;
  const auto a = untimed(headless.lines);
  const auto b = untimed(text.played.lines);
  // A difference in length does not stop the check, so the loop below still compares the common
  // part and names the first line where the runs part.
  EXPECT_EQ(a.size(), b.size()) << name;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    // Stops at the first unequal line, since those after it would mostly repeat the failure. The
    // message carries at most the last 3000 bytes of the terminal: with 5000 shown, it starts at
    // 2000.
    ASSERT_EQ(a[i], b[i]) << name << ": line " << i << "\n" << text.terminal.substr(text.terminal.size() > 3000 ? text.terminal.size() - 3000 : 0);
  }
}

// Directory iteration has no fixed order, so the paths pass through a set to come out sorted, and
// the tests are registered in the same order everywhere. Subfolders are not entered.
std::vector<fs::path> scenariosIn(const fs::path& folder) {
  std::set<fs::path> sorted;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".json") sorted.insert(entry.path());
  return {sorted.begin(), sorted.end()};
}

// One test per scenario file, named after it.
std::string nameOf(const fs::path& file) { return test_support::testNameOf(file.filename().string()); }
void playsAlike(const fs::path& file) { expectSameRun(load(file), file.filename().string()); }

// Guards the registration below: an empty folder would give no tests per file, and so nothing that
// could fail.
TEST(TextRehearsal, ThereAreExamplesToPlay) { EXPECT_GE(scenariosIn(UPDATER_EXAMPLES_DIR).size(), 5u); }

// The constant exists for its initializer, which registers the tests before RUN_ALL_TESTS looks
// for them. The folder is read at that moment, so it must exist when the program starts.
const bool examplesRegistered = test_support::registerEach<fs::path>(
    "TextRehearsal", "EveryExamplePlaysThroughTheTerminalAsItPlaysHeadless", scenariosIn(UPDATER_EXAMPLES_DIR),
    nameOf, playsAlike, __FILE__, __LINE__);

std::vector<fs::path> startAndUpdateScenarios() {
  std::vector<fs::path> files = scenariosIn(UPDATER_START_SCENARIOS);
  for (const fs::path& file : scenariosIn(UPDATER_UPDATE_SCENARIOS)) files.push_back(file);
  return files;
}

// The name's first part comes from the folder two levels above the file: "scenarios_update" loses
// the 10 characters of "scenarios_" and gives "update_". That keeps files of the same name in the
// two folders apart.
const bool scenariosRegistered = test_support::registerEach<fs::path>(
    "TextRehearsal", "TheScenariosOfTheStartAndUpdateTestsPlayThroughTheTerminalAsTheyPlayHeadless",
    startAndUpdateScenarios(),
    [](const fs::path& file) {
      // "start_..." or "update_...", after the test folder the scenario belongs to
      return file.parent_path().parent_path().filename().string().substr(std::string("scenarios_").size()) + "_" +
             nameOf(file);
    },
    playsAlike, __FILE__, __LINE__);

TEST(TextRehearsal, EscTheCloseBoxHeldKeysAtAMessageBoxAndAStallAreTypedAsTheyPlayHeadless) {
  const std::string image = R"("files": {"CDRFIRM.BIN": {"image": {"version": "2KQ9"}}})";
  const std::string drive = R"("drives": [{"revision": "1020"}])";
  struct Case {
    const char* name;
    std::string steps;
    // Spliced in as raw text after the drives, so it must begin with its own comma.
    std::string extra = "";
  };
  const Case cases[] = {
      {"Esc on the terms screen", R"([{"screen": "terms", "escape": true}])"},
      {"the close box of the notice screen", R"([{"screen": "terms", "click": 1}, {"screen": "notice", "close": true}])"},
      {"Esc cancels the transfer, Esc ends the main screen",
       R"([{"screen": "terms", "enter": true}, {"screen": "notice", "enter": true}, {"screen": "main", "select": 0},
           {"screen": "main", "click": 1}, {"screen": "transfer", "escape": true}, {"screen": "main", "escape": true}])"},
      {"keys held at a message box show in the list made anew",
       R"([{"screen": "terms", "click": 1}, {"screen": "notice", "click": 1}, {"screen": "main", "select": 0},
           {"screen": "main", "click": 1},
           {"on_msgbox": "latest version", "keys": {"shift": true, "ctrl": true, "alt": true}},
           {"screen": "main", "keys": {"shift": false, "ctrl": false, "alt": false}, "click": 2}])",
       R"(, "drives": [{"revision": "2KQ9"}])"},
      {"held keys let go on the line of the choice",
       R"([{"screen": "terms", "keys": {"shift": true, "ctrl": true, "alt": true}, "click": 1},
           {"screen": "notice", "keys": {"ctrl": false}, "click": 1},
           {"screen": "main", "keys": {"shift": false, "alt": false}, "escape": true}])"},
      {"another instance runs", R"([{"screen": "terms", "click": 1}])", R"(, "other_instance": true)"},
      {"a step for a screen that does not wait", R"([{"screen": "terms", "click": 1}, {"screen": "main", "click": 1}])"},
  };
  for (const Case& c : cases) {
    // The default drive is added only if the case brings none, so the object has a single "drives"
    // key. The case with revision "2KQ9" replaces "1020" this way, making the drive match the
    // image's version and bringing up the "latest version" box.
    const std::string drives = c.extra.find("\"drives\"") == std::string::npos ? ", " + drive : "";
    const std::string text = "{" + image + drives + c.extra + R"(, "steps": )" + c.steps + "}";
    auto parsed = parseScenario(json::parse(text), fs::current_path());
    // The message is evaluated only when the assertion fails, which is the one time std::get may
    // ask for the error.
    ASSERT_TRUE(std::holds_alternative<Scenario>(parsed)) << c.name << ": " << std::get<ScenarioError>(parsed).text();
    expectSameRun(std::get<Scenario>(parsed), c.name);
  }
}

TEST(TextRehearsal, AMessageBoxShowsTheReasonBehindItsTextUnderIt) {
  const PlayedText run = playThroughTerminal(load(fs::path(UPDATER_UPDATE_SCENARIOS) / "drive-held-elsewhere.json"));
  testing::expectCleanEnd(run.played);
  const std::size_t text = run.terminal.find("+-- Updater (!)\n| The drive is in use");
  // Must hold before the position is used: the next search starts from it, and substr would throw
  // on npos.
  ASSERT_NE(text, std::string::npos) << run.terminal;
  // The lone bar is the empty row between the box's text and its reason; the bottom edge must
  // follow the reason directly.
  const std::size_t detail = run.terminal.find("\n|\n| held by another program\n+-- [Enter] OK", text);
  EXPECT_NE(detail, std::string::npos) << run.terminal.substr(text, 600);
}

TEST(TextRehearsal, TheTerminalShowsTheStandardUpdateInBothLanguagesWithARedrawnProgressLine) {
  Scenario scenario = load(fs::path(UPDATER_EXAMPLES_DIR) / "standard-update.json");
  struct Language {
    const char* locale;
    // Each piece is searched for from the end of the one before, so the order counts while other
    // output may lie between. Pieces such as "> a\n" are the keys typed by the scripted user.
    std::vector<std::string> shown;  // in this order
  };
  const Language languages[] = {
      {"0409",
       {"=== Updater ===", "TERMS OF USE", "-- more: Space or PgDn (lines 1-",
        "If you agree with the term this license, click \"Agree\" to update the firmware.",
        "* [1] English\n  [2] Japanese\n[a] Agree (Enter)  [c] Cancel (Esc)  [1-2] pick from the list  [?] help\n",
        "+sca: hold Shift+Ctrl+Alt as you agree", "> a\n",
        "Please follow the instructions below, otherwise a system problem may occur.\n",
        "\nWARNING:\n1. Disable the 'Auto insert notification' of the CD ROM drive.\n",
        "[n] Next (Enter)  [c] Cancel (Esc)  [?] help\n", "> n\n",
        "The following drive is found.\nSelect the target drive, then click \"Update\".\n"
        "  [1] SCSI Port0 ID2 KOLVAR  KV930             Ver.1.00 \n"
        "[u] Update  [c] Cancel (Enter, Esc)  [1] pick from the list  [a] Version\ninformation(Updater) (A)...",
        "+sa: hold Shift+Alt as you update", "> a\n", "----\nUpdater Ver.2.10\nFirmware updater for Linux\n[o] OK (Enter)",
        "> o\n", "=== Updater ===", "> 1\n* [1] SCSI Port0 ID2 KOLVAR  KV930             Ver.1.00 \n", "> u\n",
        "Disable 'Auto insert notification'! \n", "Are you sure to execute it?\n",
        "[p] Proceed  [c] Cancel (Enter, Esc)  [?] help\n", "> p\n", "Updating......... \n", "Do not turn off the power.\n",
        "The firmware has been updated.\n", "  Ver.1.00-->Ver.2.KQ  \n", "[q] Quit (Enter)  [?] help\n", "> q\n"}},
      {"0411",
       {"=== Updater ===", "TERMS OF USE",
        "この使用承諾契約書に同意されますか？[はい]を選ぶとアップデートできます。[いいえ]\nを選ぶとこのソフトは終了します。\n",
        "  [1] English\n* [2] Japanese\n[a] はい (Enter)  [c] いいえ (Esc)  [1-2] リストから選択  [?] ヘルプ\n", "> a\n",
        "以下の注意事項を守らないと、システムが故障する恐れがあります。\n",
        "注意事項\n1. CD ROMの自動挿入を切ってください。\n", "[n] 次へ (Enter)  [c] ｷｬﾝｾﾙ (Esc)  [?] ヘルプ\n", "> n\n",
        "次の該当ドライブが見つかりました。アップデートする\nドライブを選択してください。\n",
        "[u] 実行  [c] キャンセル (Enter, Esc)  [1] リストから選択  [a] Version\ninformation(Updater) (A)...",
        "> a\n", "Updater Ver.2.10", "> o\n", "> 1\n", "> u\n", "自動挿入は切ってください\n", "アップデートしますか？\n",
        "[p] はい  [c] キャンセル (Enter, Esc)  [?] ヘルプ\n", "> p\n", "アップデート中です・・・\n", "電源を切らないでください。\n",
        "アップデートが完了しました。\n", "電源を入れなおしてください。\n", "  Ver.1.00-->Ver.2.KQ  \n",
        "[q] 終了 (Enter)  [?] ヘルプ\n", "> q\n"}},
  };
  for (const Language& language : languages) {
    SCOPED_TRACE(language.locale);
    // Only the locale changes between the rounds, so one loaded scenario serves both.
    scenario.locale = language.locale;
    const PlayedText run = playThroughTerminal(scenario);
    testing::expectCleanEnd(run.played);
    std::size_t at = 0;
    for (const std::string& piece : language.shown) {
      const std::size_t found = run.terminal.find(piece, at);
      ASSERT_NE(found, std::string::npos) << "not shown (after what came before): " << piece << "\n"
                                          << run.terminal.substr(at, 2000);
      at = found + piece.size();
    }
    // The progress line: drawn over from its start for every percent, never a new line meanwhile.
    const bool english = language.locale == std::string("0409");
    const std::string updating = english ? "Do not turn off the power.\n" : "電源を切らないでください。\n";
    // The inner search finds the updating text, and the outer one starts there. If the inner one
    // finds nothing, the outer one returns npos too, and the assertion below catches it.
    const std::size_t start = run.terminal.find(updating, run.terminal.find(english ? "Updating" : "アップデート中です"));
    ASSERT_NE(start, std::string::npos);
    const std::size_t begin = start + updating.size();
    // Everything up to the next line feed, so all redraws of the bar together form this one
    // string.
    const std::string line = run.terminal.substr(begin, run.terminal.find('\n', begin) - begin);
    EXPECT_EQ(line.substr(0, 2), "\r[");
    // One carriage return per drawing. A return that belongs to the closing line end is not
    // counted, as playThroughTerminal has removed it.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\r'), 99) << "1 % to 99 %, each drawn over the last";
    EXPECT_NE(line.find("\r[#....."), std::string::npos);
    EXPECT_EQ(line.substr(line.size() - 6), "]  99%") << line.substr(line.size() - 60);
  }
}

// The terminal's own words (the prompt's "pick from the list" and "help", the hints) follow the language
// picked on the terms screen from then on, whatever the system's locale said.
TEST(TextRehearsal, TheTerminalsOwnWordsFollowTheLanguagePickedOnTheTermsScreen) {
  struct Case {
    const char* locale;
    // Counted from 0, while the user types the number shown: 1 is typed as "2".
    int picked;  // the entry of the language list
    std::string before, terms, notice;
  };
  // Each case picks the language its locale does not start with, so the prompt has to change on
  // the terms screen itself and stay changed on the notice screen.
  const Case cases[] = {
      {"0409", 1, "[1-2] pick from the list  [?] help\n", "[1-2] リストから選択  [?] ヘルプ\n",
       "[n] 次へ (Enter)  [c] ｷｬﾝｾﾙ (Esc)  [?] ヘルプ\n"},
      {"0411", 0, "[1-2] リストから選択  [?] ヘルプ\n", "[1-2] pick from the list  [?] help\n",
       "[n] Next (Enter)  [c] Cancel (Esc)  [?] help\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // Loaded afresh for each case, because a step is inserted below and would otherwise pile up.
    Scenario scenario = load(fs::path(UPDATER_EXAMPLES_DIR) / "standard-update.json");
    scenario.locale = c.locale;
    Step pick;
    pick.action = Step::Action::Select;
    pick.screen = "terms";
    pick.index = c.picked;
    // Goes in front so that the language is picked before the scenario's own step answers the
    // terms screen.
    scenario.steps.insert(scenario.steps.begin(), pick);
    const PlayedText run = playThroughTerminal(scenario);
    testing::expectCleanEnd(run.played);
    std::size_t at = 0;
    // The order proves the switch: the prompt in the locale's language, the typed pick, the same
    // prompt in the new language, then the notice screen's.
    for (const std::string& piece : {c.before, "> " + std::to_string(c.picked + 1) + "\n", c.terms, c.notice}) {
      const std::size_t found = run.terminal.find(piece, at);
      ASSERT_NE(found, std::string::npos) << "not shown (after what came before): " << piece << "\n"
                                          << run.terminal.substr(at, 2000);
      at = found + piece.size();
    }
  }
}

}  // namespace
}  // namespace rehearsal
