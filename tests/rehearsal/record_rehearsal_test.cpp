// The update record of a rehearsal: kept in the scratch folder (or where the caller says), never the
// user's own, and a scenario may start with one that holds an update that never ended.
#include <gtest/gtest.h>

#include <sstream>

#include "record/record_file.h"
#include "tests/support/rehearsal_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/transcript_lines.h"

namespace rehearsal {
namespace {

using nlohmann::json;
using test_support::ScratchDir;

// Plays whole scenarios headless and compares their transcripts: one example, played with and
// without a record folder, must write the same text, and a scenario seeded with an unfinished
// update must gain one message box and nothing else. Only the first test uses the loader helper
// here; when loading fails, the helper adds a failure with the loader's reason, and std::get then
// throws, which ends the test.
Scenario exampleScenario(const char* name) {
  auto loaded = loadScenario(std::filesystem::path(UPDATER_EXAMPLES_DIR) / name);
  if (auto* e = std::get_if<ScenarioError>(&loaded)) ADD_FAILURE() << name << ": " << e->text();
  return std::get<Scenario>(loaded);
}

TEST(RehearsalRecord, TheUpdateGoesIntoTheScratchRecordNeverTheUsersOwn) {
  ScratchDir home(ScratchDir::Aside);
  // Both variables point into the empty scratch home before anything is played, so a record put
  // under either would show. The state folder is not made beforehand, so creating even that would
  // fail the emptiness check.
  const test_support::ScopedEnv xdg("XDG_STATE_HOME", (home / "state").string());
  const test_support::ScopedEnv user("HOME", home.path().string());
  std::ostringstream out, err;
  EXPECT_EQ(playHeadless(exampleScenario("standard-update.json"), out, err), kExitRanToEnd) << err.str();
  EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "nothing of the user's state touched";

  ScratchDir kept(ScratchDir::Aside);
  PlayOptions options;
  options.recordFolder = kept.path();
  std::ostringstream again;
  EXPECT_EQ(playHeadless(exampleScenario("standard-update.json"), again, err, options), kExitRanToEnd) << err.str();
  EXPECT_EQ(again.str(), out.str()) << "the record changes nothing of the transcript";
  std::vector<std::string> lines;
  std::string why;
  ASSERT_TRUE(record::RecordFile(kept.path()).load(lines, why)) << why;
  const auto entries = record::RecordFile::entries(lines);
  // Two plays, one entry: the first was given no recordFolder, so its entry must not turn up here.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["end"], "finished");
  EXPECT_EQ(entries[0]["verified"], "2KQ9");
  // Its times are the virtual clock's, from a fixed moment.
  EXPECT_EQ(entries[0]["started"].get<std::string>().rfind("2000-01-01T00:", 0), 0u) << entries[0]["started"];
}

TEST(RehearsalRecord, AScenarioMayStartWithAnUpdateThatNeverEnded) {
  // Kept without its outer braces so that both plays share the same text and differ only in the
  // record key.
  const std::string steps = R"("files":{"CDRFIRM.BIN":{"image":{"class":"256K","version":"2KQ9"}}},
    "drives":[{"adapter":0,"target":2}],"steps":[{"screen":"terms","click":1},{"screen":"notice","click":1},
    {"screen":"main","click":2}])";
  const auto plain = testing::playJson("{" + steps + "}");
  const auto staged = testing::playJson(R"({"record":[{"id":"x","started":"2026-12-31T17:00:00Z","adapter":0,
    "target":2,"backend":{"kind":"emulated"},"drive":{"vendor":"KOLVAR","product":"KV930","revision":"1000"},
    "download":"ended"}],)" + steps + "}");
  testing::expectCleanEnd(staged);
  std::vector<json> withoutTheBox;
  std::optional<json> box;
  for (const json& line : staged.lines) {
    // Only the first message box is taken out; a later one stays in the list and has to match the
    // plain run.
    if (line["ev"] == "msgbox" && !box) {
      box = line;
    } else {
      withoutTheBox.push_back(line);
    }
  }
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->at("text"),
            "The last firmware update did not finish.\r\n"
            "Drive: KOLVAR KV930, SCSI Port0 ID2 (emulated), revision 1000\r\n"
            "Started: 2026-12-31 17:00:00 UTC\r\n"
            "The download ended; the program stopped before the verification.\r\n\r\n"
            "Run the update again on that drive. If the drive no longer answers, shut down the system and turn off "
            "and on the power, then run the update again.");
  EXPECT_NE(box->at("detail").get<std::string>().find("(<work>/.updater-state/history.jsonl)"), std::string::npos)
      << box->at("detail");
  EXPECT_EQ(withoutTheBox, plain.lines) << "only the message is new, between the notice and the scan";

  // An entry with only a start time is refused, and the reason has to name its place in the list,
  // here index 0.
  const auto bad = testing::playJson(R"({"record":[{"started":"2026-12-31T17:00:00Z"}]})");
  EXPECT_EQ(bad.status, kExitBadScenario);
  EXPECT_NE(bad.errors.find("/record/0"), std::string::npos) << bad.errors;
}

}  // namespace
}  // namespace rehearsal
