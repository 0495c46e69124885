// The limits of a run besides its virtual time: a run that never ends stops at its step or transcript
// limit even while virtual time stands still, and a scenario cannot ask for more files than it allows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "tests/support/rehearsal_fixture.h"
#include "tests/support/scratch_dir.h"

namespace rehearsal {
namespace {

using nlohmann::json;
using testing::Played;

// Agree, Next, pick the drive, Update: from then on the Update command's media loop runs as long as
// the drive does not let it pass.
json updateScenario(const json& drive) {
  json scenario = json::parse(R"({
    "files": {"CDRFIRM.BIN": {"image": {}}},
    "steps": [{"screen": "terms", "click": 1}, {"screen": "notice", "click": 1},
              {"screen": "main", "select": 0}, {"screen": "main", "click": 1}]
  })");
  scenario["drives"] = json::array({drive});
  return scenario;
}

std::uint64_t lineBytes(const json& line) { return line.dump().size() + 1; }

TEST(RehearsalLimits, ARunThatNeverEndsStopsAtItsStepOrTranscriptLimit) {
  struct Case {
    const char* name;
    json drive;
    const char* limit;  // the scenario key set
    std::uint64_t value;
  };
  const json trayOpenAtOnce = json::parse(R"({"tray_open": true, "latency_ms": 0})");
  const Case cases[] = {
      // Three commands and a message box a pass, and no virtual time passes at all.
      {"tray never closed, drive answers at once", trayOpenAtOnce, "step_limit", 2000},
      {"tray never closed, drive answers at once, transcript size", trayOpenAtOnce, "transcript_limit_bytes", 100000},
      {"tray never closed, usual latency", json::parse(R"({"tray_open": true})"), "step_limit", 2000},
      // Commands and pauses only: no message box, no turn of the user (the loop's own end after 2
      // minutes of such answers comes some 800 lines in).
      {"tray query always refused",
       json::parse(R"({"latency_ms": 0, "faults": [{"command": "status_query", "asc": 4}]})"), "step_limit", 500},
  };
  for (const auto& c : cases) {
    json scenario = updateScenario(c.drive);
    scenario[c.limit] = c.value;
    const Played p = testing::playJson(scenario.dump());
    EXPECT_EQ(p.status, kExitNotPlayable) << c.name << ": " << p.errors;
    ASSERT_GE(p.lines.size(), 2u) << c.name;
    const json& last = p.lines.back();
    EXPECT_EQ(last["ev"], "stalled") << c.name;
    EXPECT_EQ(last["screen"], "main") << c.name;
    EXPECT_NE(last["text"].get<std::string>().find(c.limit), std::string::npos) << c.name << ": " << last;
    EXPECT_NE(p.errors.find(c.limit), std::string::npos) << c.name << ": " << p.errors;
    EXPECT_TRUE(p.events("exit").empty()) << c.name;

    // It went past the limit, and stopped at the next check: between two checks come at most a
    // command's line and a pause's three (busy cursor, wait, arrow).
    const std::size_t written = p.lines.size() - 1;
    std::uint64_t bytes = 0, lastFour = 0;
    for (std::size_t i = 0; i < written; ++i) {
      bytes += lineBytes(p.lines[i]);
      if (i + 4 >= written) lastFour += lineBytes(p.lines[i]);
    }
    if (std::string(c.limit) == "step_limit") {
      EXPECT_GT(written, c.value) << c.name;
      EXPECT_LE(written, c.value + 4) << c.name;
    } else {
      EXPECT_GT(bytes, c.value) << c.name;
      EXPECT_LE(bytes - lastFour, c.value) << c.name;
    }
  }
}

TEST(RehearsalLimits, WhileTimeStandsStillOnlyTheStepLimitEndsTheRun) {
  json scenario = updateScenario(json::parse(R"({"tray_open": true, "latency_ms": 0})"));
  scenario["step_limit"] = 1000;
  scenario["time_limit_ms"] = 1;
  const Played p = testing::playJson(scenario.dump());
  EXPECT_EQ(p.status, kExitNotPlayable) << p.errors;
  ASSERT_FALSE(p.lines.empty());
  EXPECT_NE(p.lines.back()["text"].get<std::string>().find("step_limit"), std::string::npos) << p.lines.back();
  EXPECT_GT(p.events("msgbox").size(), 200u) << "the tray was asked for again and again";
  EXPECT_EQ(p.lines.back()["t"], p.events("msgbox").front()["t"]) << "no virtual time passed";
}

TEST(RehearsalLimits, FilesUpToTheLimitAreAllowedAndOneByteOrFileMoreMakesABadScenario) {
  struct Case {
    const char* json;
    const char* path;  // "" when the scenario is good
  };
  const Case cases[] = {
      {R"({"file_limit_bytes": 262144, "files": {"CDRFIRM.BIN": {"image": {}}}})", ""},
      {R"({"file_limit_bytes": 262143, "files": {"CDRFIRM.BIN": {"image": {}}}})", "/files/CDRFIRM.BIN"},
      // The default allows 16 MiB; one image may still ask for 64 MiB.
      {R"({"files": {"CDRFIRM.BIN": {"image": {"size": 67108864}}}})", "/files/CDRFIRM.BIN"},
      {R"({"file_limit_bytes": 6, "files": {"a": {"bytes": "abc"}},
          "replace_files": [{"when": {"step": 0}, "name": "a", "with": {"bytes": "defg"}}]})",
       "/replace_files/0/with"},
      {R"({"file_limit_bytes": 3, "files": {"a": {"bytes": "abc"}, "b": {"missing": true}, "c": {"empty": true},
          "d": {"dir": true}, "e": {"fifo": true}}})", ""},
      {R"({"file_limit_count": 2, "files": {"a": {"empty": true}, "b": {"missing": true}},
          "steps": [{"replace_file": {"name": "a", "with": {"dir": true}}},
                    {"replace_file": {"name": "a", "with": {"fifo": true}}}]})",
       "/steps/1/replace_file/with"},
  };
  for (const auto& c : cases) {
    auto parsed = parseScenario(Json::parse(c.json), std::filesystem::temp_directory_path());
    if (!*c.path) {
      EXPECT_TRUE(std::holds_alternative<Scenario>(parsed))
          << c.json << " → " << std::get<ScenarioError>(parsed).text();
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ScenarioError>(parsed)) << c.json;
    const auto& e = std::get<ScenarioError>(parsed);
    EXPECT_EQ(e.path, c.path) << c.json << " → " << e.text();
    EXPECT_NE(e.message.find("file_limit"), std::string::npos) << e.text();
  }
}

TEST(RehearsalLimits, ACopyCountsWithTheSizeOfItsSource) {
  const test_support::ScratchDir scratch(test_support::ScratchDir::Aside, "rehearsal-limits-copy-test");
  const std::filesystem::path& dir = scratch.path();
  std::ofstream(dir / "source.bin", std::ios::binary) << std::string(1000, 'x');
  const json scenario = {{"file_limit_bytes", 999}, {"files", {{"a", {{"copy", (dir / "source.bin").string()}}}}}};
  auto parsed = parseScenario(scenario, dir);
  ASSERT_TRUE(std::holds_alternative<ScenarioError>(parsed));
  EXPECT_EQ(std::get<ScenarioError>(parsed).path, "/files/a");
}

// The defaults the loader gives are the ones the format's table of top-level keys states.
TEST(RehearsalLimits, TheDefaultsAreTheDocumentedOnes) {
  std::ifstream in(std::filesystem::path(UPDATER_DOCS_DIR) / "rehearsal-format.md");
  ASSERT_TRUE(in) << "docs/rehearsal-format.md";
  std::map<std::string, std::uint64_t> documented;
  const std::regex row(R"(^\| `([a-z_]+)` \|.*\| (\d+)( \([^)]*\))? \|$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) documented[m[1]] = std::stoull(m[2]);
  }
  auto parsed = parseScenario(Json::object(), std::filesystem::temp_directory_path());
  ASSERT_TRUE(std::holds_alternative<Scenario>(parsed));
  const Scenario& s = std::get<Scenario>(parsed);
  const std::pair<const char*, std::uint64_t> loaded[] = {{"step_limit", s.stepLimit},
                                                          {"transcript_limit_bytes", s.transcriptLimitBytes},
                                                          {"file_limit_bytes", s.fileLimitBytes},
                                                          {"file_limit_count", s.fileLimitCount}};
  for (const auto& [key, value] : loaded) {
    ASSERT_TRUE(documented.count(key)) << key << " has no row with a number as its default";
    EXPECT_EQ(documented[key], value) << key;
  }
}

}  // namespace
}  // namespace rehearsal
