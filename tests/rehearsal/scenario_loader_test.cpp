// The scenario loader: what a good file becomes, and where a bad one is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "rehearsal/scenario.h"
#include "tests/support/scratch_dir.h"

namespace rehearsal {
namespace {

// Feeds JSON to the loader and looks at the variant that comes back: a Scenario whose fields hold
// the converted values, or a ScenarioError whose path names the place in the JSON and whose
// message gives the reason. Tests of the content go through parseScenario, mostly by way of this
// helper, which needs valid JSON text because Json::parse throws on anything else. Syntax errors
// and repeated keys are therefore tried on files through loadScenario: a parsed object can no
// longer show that a key stood there twice.
std::variant<Scenario, ScenarioError> parse(const char* text) {
  return parseScenario(Json::parse(text), std::filesystem::temp_directory_path());
}

TEST(ScenarioLoader, ReadsEveryPartOfAScenario) {
  auto result = parse(R"({
    "locale": "0411", "support": {"status": 1, "adapters": 2}, "strict": false, "time_limit_ms": 5000,
    "catalogue": {"rows": {"150": "KV730  "}, "remove_terms": [142], "terms": {"141": {"hex": "41 00 42"}}},
    "files": {"CDRFIRM.BIN": {"image": {"class": "512K", "version": "A\u0000CD", "p2": "V",
                                        "bytes": [{"at": "0x10", "data": {"hex": "DEAD"}}]}},
              "other": {"fifo": true}},
    "drives": [{"adapter": 1, "target": 3, "kind": "512K", "revision": "1020", "medium": true,
                "faults": [{"command": "page_write", "occurrence": 64, "asc": 12}]}],
    "replace_files": [{"when": {"screen": "transfer"}, "name": "CDRFIRM.BIN", "with": {"empty": true}}],
    "steps": [{"keys": {"shift": true, "alt": true}},
              {"screen": "main", "click": 1},
              {"on_msgbox": "Please take out the media.", "drive": 0, "medium": false, "after_ms": 2000},
              {"screen": "terms", "select": "English"}]
  })");
  // The streamed std::get runs only when the assertion fails; on a good result it would throw, as
  // the variant then holds no ScenarioError.
  ASSERT_TRUE(std::holds_alternative<Scenario>(result)) << std::get<ScenarioError>(result).text();
  const Scenario& s = std::get<Scenario>(result);
  EXPECT_EQ(s.locale, "0411");
  EXPECT_EQ(s.adapters, 2);
  EXPECT_FALSE(s.strict);
  EXPECT_EQ(s.rows.at(150), "KV730  ");
  // Text may hold zero bytes: 41 00 42 has to arrive as three bytes, so the expected string is
  // built with its length, as a plain literal would end at the zero.
  EXPECT_EQ(s.terms.at(141), std::string("A\0B", 3));
  EXPECT_EQ(s.removedTerms, std::vector<int>{142});

  const auto& img = s.files.at("CDRFIRM.BIN").image.build;
  // The scenario names only the class, 512K, and the size follows from it: 512 * 1024 = 524288.
  EXPECT_EQ(img.size, 524288u);
  EXPECT_EQ(img.version, std::string("A\0CD", 4));
  ASSERT_EQ(img.patches.size(), 1u);
  EXPECT_EQ(img.patches[0].offset, 0x10u);
  EXPECT_EQ(img.patches[0].bytes, (std::vector<std::uint8_t>{0xDE, 0xAD}));
  EXPECT_EQ(s.files.at("other").kind, FileSpec::Kind::Fifo);

  const auto& d = s.drives.at(0).config;
  EXPECT_EQ(d.adapter, 1);
  EXPECT_EQ(d.kind, emulator::ImageKind::Image512K);
  EXPECT_TRUE(d.medium);
  ASSERT_EQ(d.faults.size(), 1u);
  // The command name is turned into its operation code, page_write into 0xF0; asc 12 in the JSON
  // is plain decimal.
  EXPECT_EQ(d.faults[0].opcode, 0xF0);
  EXPECT_EQ(d.faults[0].occurrence, 64u);
  EXPECT_EQ(d.faults[0].outcome.asc, 12);

  ASSERT_EQ(s.replacements.size(), 1u);
  EXPECT_EQ(s.replacements[0].when.kind, Trigger::Kind::ScreenOpen);
  EXPECT_EQ(s.replacements[0].with.kind, FileSpec::Kind::Empty);

  ASSERT_EQ(s.steps.size(), 4u);
  // A step that only sets keys is valid and has no action of its own, unlike one that names a
  // screen and does nothing there, which the table of bad scenarios expects to be refused.
  EXPECT_EQ(s.steps[0].action, Step::Action::None);
  EXPECT_EQ(s.steps[0].keys.shift, true);
  EXPECT_EQ(s.steps[1].action, Step::Action::Click);
  EXPECT_EQ(s.steps[2].action, Step::Action::MessageBox);
  EXPECT_EQ(s.steps[2].answerAfterMs, 2000u);
  ASSERT_EQ(s.steps[2].drives.size(), 1u);
  EXPECT_EQ(s.steps[2].drives[0].medium, false);
  EXPECT_EQ(s.steps[3].entryText, "English");
}

TEST(ScenarioLoader, ReadsMomentsChangingDrivesAndCommandOutcomes) {
  auto result = parse(R"({
    "fail_events": [5, 7],
    "drives": [{"present": false,
                "faults": [{"command": "page_write", "occurrence": 3, "status": "0x82", "at_once": true},
                           {"command": "inquiry", "received": 0}]}],
    "replace_files": [{"when": {"keyboard_read": 1}, "name": "x", "with": {"empty": true}}],
    "changes": [
      {"when": {"keyboard_read": 3}, "keys": {"shift": false}},
      {"when": {"time_ms": 2500}, "drive": 0, "present": true, "revision": "11", "vendor": "KOLVAX", "product": "KV931"},
      {"when": {"command": 40}, "drives": [{"drive": 0, "medium": true}],
       "replace_file": {"name": "CDRFIRM.BIN", "with": {"missing": true}}}
    ],
    "steps": [{"drive": 0, "present": false}]
  })");
  ASSERT_TRUE(std::holds_alternative<Scenario>(result)) << std::get<ScenarioError>(result).text();
  const Scenario& s = std::get<Scenario>(result);
  EXPECT_EQ(s.failedEventNumbers, (std::vector<std::uint64_t>{5, 7}));
  const auto& d = s.drives.at(0).config;
  EXPECT_FALSE(d.present);
  ASSERT_EQ(d.faults.size(), 2u);
  EXPECT_TRUE(d.faults[0].outcome.atOnce);
  EXPECT_EQ(d.faults[0].outcome.requestStatus, 0x82);
  EXPECT_EQ(d.faults[1].outcome.received, 0u);
  EXPECT_EQ(s.replacements.at(0).when.kind, Trigger::Kind::KeyboardRead);

  ASSERT_EQ(s.changes.size(), 3u);
  EXPECT_EQ(s.changes[0].when.kind, Trigger::Kind::KeyboardRead);
  // The field holds the trigger's number in the unit of its kind: a count of 3 for the keyboard
  // read, 2500 milliseconds for the time trigger below.
  EXPECT_EQ(s.changes[0].when.at, 3u);
  EXPECT_EQ(s.changes[0].keys.shift, false);
  EXPECT_EQ(s.changes[1].when.kind, Trigger::Kind::Time);
  EXPECT_EQ(s.changes[1].when.at, 2500u);
  const DriveChange& c = s.changes[1].drives.at(0);
  EXPECT_EQ(c.present, true);
  // The three identity texts are filled to fixed widths: "11" becomes 31 31 00 00 in four bytes,
  // while KOLVAX gets two spaces to reach 8 and KV931 eleven to reach 16.
  EXPECT_EQ(c.revision, emulator::field<4>(std::string_view("11"), 0)) << "padded with zero bytes";
  EXPECT_EQ(c.vendor, emulator::field<8>("KOLVAX")) << "padded with spaces";
  EXPECT_EQ(c.product, emulator::field<16>("KV931"));
  EXPECT_EQ(s.changes[2].when.kind, Trigger::Kind::Command);
  // This change uses the drives list where the one before gave drive directly; both forms end up
  // in the same list, and the single replace_file likewise becomes the first entry of files.
  EXPECT_EQ(s.changes[2].drives.at(0).medium, true);
  EXPECT_EQ(s.changes[2].files.at(0).with.kind, FileSpec::Kind::Missing);
  EXPECT_EQ(s.steps.at(0).drives.at(0).present, false);
}

TEST(ScenarioLoader, ALocaleIsAnIdentifierOrAnyPosixLocaleString) {
  // posix stays unset when the scenario gives a four-digit identifier; otherwise it must hold the
  // given string unchanged, beside the id derived from it.
  struct Case {
    Json locale;
    const char* id;
    std::optional<std::string> posix;
  };
  // Strings that name no language, such as C or _.@, fall back to 0409. A derived id has
  // upper-case digits (fr_FR@euro gives 040C), whereas a given identifier keeps its case (040c).
  // The object form with posix forces the reading as a locale string, so its 0411 ends as 0409.
  const Case cases[] = {
      {"0411", "0411", std::nullopt},
      {"040c", "040c", std::nullopt},  // four hexadecimal digits are taken as they are
      {"ja_JP.UTF-8", "0411", "ja_JP.UTF-8"},
      {"fr_FR@euro", "040C", "fr_FR@euro"},
      {"C", "0409", "C"},
      {"", "0409", ""},
      {"_.@", "0409", "_.@"},
      {Json::parse(R"({"posix": "0411"})"), "0409", "0411"},  // no language called 0411
  };
  for (const auto& c : cases) {
    Json scenario = Json::object();
    scenario["locale"] = c.locale;
    auto result = parseScenario(scenario, std::filesystem::temp_directory_path());
    ASSERT_TRUE(std::holds_alternative<Scenario>(result)) << c.locale;
    const Scenario& s = std::get<Scenario>(result);
    EXPECT_EQ(s.locale, c.id) << c.locale;
    EXPECT_EQ(s.posixLocale, c.posix) << c.locale;
  }
}

// path must equal the error's path, while says only has to occur somewhere in the message, so the
// wording around it may change without touching the table.
struct BadCase {
  const char* json;
  const char* path;
  const char* says;
};

TEST(ScenarioLoader, NamesThePathAndTheProblemOfABadScenario) {
  // An unknown key is reported at the key itself, a missing one at the object that lacks it:
  // /locle against /changes/0. A step that does not exist is reported at /replace_files as a
  // whole, but at /changes/0/when for a change. In the case with three drives, target 3 alone and
  // adapter 0 with target 3 clash, so an adapter left out counts as 0; the error falls on the
  // later drive, index 2, and names drive 1.
  const BadCase cases[] = {
      {R"({"locle": "0411"})", "/locle", "unknown key"},
      {R"({"steps": [{"screen": "main", "clik": 1}]})", "/steps/0/clik", "unknown key"},
      {R"({"steps": [{"screen": "mian", "click": 1}]})", "/steps/0/screen", "unknown screen"},
      {R"({"steps": [{"screen": "main", "click": 1, "escape": true}]})", "/steps/0", "does one thing"},
      {R"({"steps": [{"screen": "main"}]})", "/steps/0", "does nothing"},
      {R"({"steps": [{"on_msgbox": "x", "drive": 1, "medium": false}]})", "/steps/0/drive", "0 drive"},
      {R"({"files": {"CDRFIRM.BIN": {"image": {"size": -1}}}})", "/files/CDRFIRM.BIN/image/size", "outside"},
      {R"({"files": {"CDRFIRM.BIN": {"image": {"vendor": "KOLVAR123"}}}})", "/files/CDRFIRM.BIN/image/vendor",
       "longer than 8"},
      {R"({"files": {"CDRFIRM.BIN": {"empty": true, "dir": true}}})", "/files/CDRFIRM.BIN", "exactly one"},
      {R"({"files": {"../escape": {"empty": true}}})", "/files/../escape", "plain name"},
      {R"({"files": {"a": {"copy": "no/such/file"}}})", "/files/a/copy", "no file"},
      {R"({"drives": [{"kind": "1M"}]})", "/drives/0/kind", "unknown kind"},
      {R"({"drives": [{}, {"target": 3}, {"adapter": 0, "target": 3}]})", "/drives/2", "address of drive 1"},
      {R"({"drives": [{"faults": [{"command": "eject"}]}]})", "/drives/0/faults/0/command", "unknown command"},
      {R"({"drives": [{"faults": [{"asc": 4}]}]})", "/drives/0/faults/0", "missing \"command\""},
      {R"({"drives": [{"revision": {"hex": "123"}}]})", "/drives/0/revision/hex", "hexadecimal"},
      {R"({"catalogue": {"rows": {"abc": "x"}}})", "/catalogue/rows/abc", "not a row id"},
      {R"({"replace_files": [{"name": "CDRFIRM.BIN", "with": {"empty": true}}]})", "/replace_files/0",
       "missing \"when\""},
      {R"({"replace_files": [{"when": {"step": 3}, "name": "a", "with": {"empty": true}}]})", "/replace_files",
       "does not exist"},
      {R"({"steps": [{"screen": "main", "click": 1, "after_ms": 5}]})", "/steps/0/after_ms", "only with on_msgbox"},
      {R"({"steps": [{"screen": "main", "click": 1, "answer": "escape"}]})", "/steps/0/answer", "only with on_msgbox"},
      {R"({"steps": [{"on_msgbox": "tray", "answer": "cancel"}]})", "/steps/0/answer", "ok, escape or close"},
      {R"({"locale": 411})", "/locale", "four hexadecimal digits"},
      {R"({"locale": {"posxi": "C"}})", "/locale/posxi", "unknown key"},
      {R"({"fail_events": [0]})", "/fail_events/0", "outside"},
      {R"({"changes": [{"keys": {"shift": true}}]})", "/changes/0", "missing \"when\""},
      {R"({"changes": [{"when": {"time_ms": 5}}]})", "/changes/0", "does nothing"},
      {R"({"changes": [{"when": {"keyboard_read": 0}, "keys": {"alt": true}}]})", "/changes/0/when/keyboard_read",
       "outside"},
      {R"({"changes": [{"when": {"command": 3, "occurrence": 2}, "keys": {"alt": true}}]})",
       "/changes/0/when/occurrence", "counts screens"},
      {R"({"changes": [{"when": {"step": 0, "time_ms": 4}, "keys": {"alt": true}}]})", "/changes/0/when",
       "exactly one of"},
      {R"({"changes": [{"when": {"step": 2}, "keys": {"alt": true}}]})", "/changes/0/when", "does not exist"},
      {R"({"drives": [{}], "changes": [{"when": {"time_ms": 1}, "drive": 0}]})", "/changes/0",
       "a drive change needs"},
      {R"({"drives": [{}], "steps": [{"drive": 0, "revision": "12345"}]})", "/steps/0/revision", "longer than 4"},
      {R"({"drives": [{"faults": [{"command": "inquiry", "at_once": true, "delay_ms": 5}]}]})",
       "/drives/0/faults/0/at_once", "at once"},
      {R"([1, 2])", "", "expected an object"},
  };
  for (const auto& c : cases) {
    auto result = parse(c.json);
    ASSERT_TRUE(std::holds_alternative<ScenarioError>(result)) << c.json;
    const auto& e = std::get<ScenarioError>(result);
    EXPECT_EQ(e.path, c.path) << c.json << " → " << e.text();
    EXPECT_NE(e.message.find(c.says), std::string::npos) << c.json << " → " << e.text();
  }
}

TEST(ScenarioLoader, ReportsSyntaxErrorsAndRepeatedKeysOfAFile) {
  const test_support::ScratchDir scratch(test_support::ScratchDir::Aside, "rehearsal-loader-test");
  const std::filesystem::path& dir = scratch.path();
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the loader opens the returned path.
  const auto write = [&](const char* name, const char* text) {
    std::ofstream(dir / name) << text;
    return dir / name;
  };
  auto syntax = loadScenario(write("syntax.json", "{\n  \"locale\": \"0411\",\n  \"steps\": [,]\n}\n"));
  ASSERT_TRUE(std::holds_alternative<ScenarioError>(syntax));
  EXPECT_NE(std::get<ScenarioError>(syntax).message.find("line 3"), std::string::npos)
      << std::get<ScenarioError>(syntax).text();

  // A plain parse would keep one of the two values silently; the loader has to refuse the file and
  // name the key.
  auto twice = loadScenario(write("twice.json", R"({"locale": "0411", "locale": "0409"})"));
  ASSERT_TRUE(std::holds_alternative<ScenarioError>(twice));
  EXPECT_NE(std::get<ScenarioError>(twice).message.find("\"locale\" is given twice"), std::string::npos);

  auto missing = loadScenario(dir / "absent.json");
  EXPECT_TRUE(std::holds_alternative<ScenarioError>(missing));
}

}  // namespace
}  // namespace rehearsal
