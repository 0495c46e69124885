// The rules against the project's own scenarios, which show the program doing what it should: none
// of them may break a rule. And every case the matrix makes is a scenario the runner accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "rehearsal/player.h"
#include "rehearsal/scenario.h"
#include "tests/support/each_test.h"
#include "tools/fault-matrix/cases.h"
#include "tools/fault-matrix/rules.h"

namespace fault_matrix {
namespace {

namespace fs = std::filesystem;

// Plays scenarios headless inside the test process and judges the transcripts they leave.
// playAndJudge does this for both groups of tests: it parses the scenario, plays it, reads the
// transcript with the scenario's facts and applies the rules. The first group takes the project's
// scenario files and expects no breach. The second plays a fault-free base case for an image
// class, takes the baseline from its transcript, makes the matrix's cases from that and checks
// that they parse. Both are registered while statics are initialised, so the folders are read
// before any test runs.
struct Judged {
  std::string transcript;
  std::vector<Breach> breaches;
};

Judged playAndJudge(const nlohmann::json& scenarioJson, const fs::path& dir) {
  auto parsed = rehearsal::parseScenario(scenarioJson, dir);
  // The empty result has no breaches, so a caller's own check would pass; it is ADD_FAILURE that
  // makes the test fail.
  if (auto* error = std::get_if<rehearsal::ScenarioError>(&parsed)) {
    ADD_FAILURE() << error->text();
    return {};
  }
  std::ostringstream out, err;
  const int status = rehearsal::playHeadless(std::get<rehearsal::Scenario>(parsed), out, err);
  const ScenarioFacts facts = factsOf(scenarioJson);
  const Transcript transcript = readTranscript(out.str(), facts);
  // The scenario ran in this process, so there is an exit status to record but no signal and no
  // kill at a bound.
  ProcessEnd end;
  end.exitStatus = status;
  const std::string errors = err.str();
  SanitizerScan scan;
  scan.feed(errors);
  return {out.str(), judge(Run{facts, transcript, end, errors, scan.report()})};
}

std::string breachText(const std::vector<Breach>& breaches) {
  std::string text;
  for (const Breach& b : breaches) text += std::string(b.rule) + ": " + b.detail + "\n";
  return text;
}

std::vector<fs::path> projectScenarios() {
  std::vector<fs::path> files;
  for (const char* folder : {UPDATER_EXAMPLES_DIR, UPDATE_SCENARIOS_DIR, START_SCENARIOS_DIR}) {
    // directory_iterator promises no order. The set sorts the files of a folder, which keeps the
    // order of the tests stable.
    std::set<fs::path> sorted;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".json") sorted.insert(entry.path());
    files.insert(files.end(), sorted.begin(), sorted.end());
  }
  return files;
}

// One test per scenario, named after its folder and file.
const bool scenariosRegistered = test_support::registerEach<fs::path>(
    "FaultMatrixCorpus", "TheProjectsScenariosKeepEveryRule", projectScenarios(),
    [](const fs::path& file) {
      // Outside "examples" the name comes from the folder above the file's own:
      // update/scenarios/a.json is named from "update" and "a.json".
      return test_support::testNameOf(file.parent_path().filename().string() == "examples"
                                          ? "examples"
                                          : file.parent_path().parent_path().filename().string()) +
             "_" + test_support::testNameOf(file.filename().string());
    },
    [](const fs::path& file) {
      std::ifstream in(file);
      const nlohmann::json scenario = nlohmann::json::parse(in);
      const Judged judged = playAndJudge(scenario, file.parent_path());
      EXPECT_TRUE(judged.breaches.empty()) << file.filename().string() << "\n" << breachText(judged.breaches);
    },
    __FILE__, __LINE__);

// The cases are made from a fault-free run of each class; they must all be playable scenarios.
void everyCaseIsPlayable(const ImageClassInfo& cls) {
  constexpr std::uint64_t kTimeLimitMs = 1'200'000;
  const Case base = baselineCase(cls, kTimeLimitMs);
  const Judged judged = playAndJudge(base.scenario, fs::current_path());
  EXPECT_TRUE(judged.breaches.empty()) << base.name << "\n" << breachText(judged.breaches);
  const Baseline baseline = baselineOf(readTranscript(judged.transcript, factsOf(base.scenario)));
  // The cases are built from these points, so a base run that lost page writes or the preparation
  // command must fail here.
  EXPECT_EQ(baseline.points.at("page_write").size(), cls.name == "512K" ? 128u : 64u);
  EXPECT_EQ(baseline.points.count("download_preparation"), cls.name == "256KPrep" ? 1u : 0u);
  const std::vector<Case> cases = matrixCases(cls, baseline, kTimeLimitMs);
  // A matrix that came out nearly empty would otherwise pass the loop below with hardly anything
  // checked.
  EXPECT_GT(cases.size(), 100u);
  for (const Case& c : cases) {
    // The cases are parsed and not played. A failure does not end the loop, so every case that is
    // refused gets named.
    auto parsed = rehearsal::parseScenario(c.scenario, fs::current_path());
    if (auto* error = std::get_if<rehearsal::ScenarioError>(&parsed)) ADD_FAILURE() << c.name << ": " << error->text();
  }
}

const bool classesRegistered = test_support::registerEach<ImageClassInfo>(
    "FaultMatrixCorpus", "EveryCaseIsAScenarioTheRunnerAccepts", imageClasses(),
    [](const ImageClassInfo& cls) { return "image" + std::string(cls.name); }, everyCaseIsPlayable, __FILE__, __LINE__);

}  // namespace
}  // namespace fault_matrix
