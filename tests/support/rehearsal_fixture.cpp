/*
 * Runs rehearsal scenarios in memory and answers questions about the transcript they leave.
 * playJson() turns text into a scenario and hands it to playScenario(), which captures both output
 * streams in a Played; the queries then scan its lines.
 */
#include "tests/support/rehearsal_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/support/transcript_lines.h"

namespace rehearsal::testing {

std::vector<nlohmann::json> Played::events(const std::string& ev) const {
  std::vector<nlohmann::json> out;
  for (const auto& l : lines) {
    // A line without "ev" reads as an empty string and is passed over instead of throwing.
    if (l.value("ev", "") == ev) out.push_back(l);
  }
  return out;
}

std::vector<nlohmann::json> Played::cdbs(const std::string& prefix) const {
  std::vector<nlohmann::json> out;
  for (const auto& l : events("cdb")) {
    // rfind at position 0 tests only the start: "F0 00" matches "F0 00 01" but not "12 F0 00", and
    // an empty prefix matches every CDB line.
    if (l.value("cdb", "").rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

// The pointer leads into lines, so it holds only while this Played lives and its lines are
// unchanged.
const nlohmann::json* Played::screenOpen(const std::string& screen) const {
  for (const auto& l : lines) {
    if (l.value("ev", "") == "screen" && l.value("screen", "") == screen && l.value("action", "") == "open") {
      return &l;
    }
  }
  return nullptr;
}

bool Played::hasMessage(const std::string& text) const {
  for (const auto& l : events("msgbox")) {
    if (l.value("text", "") == text) return true;
  }
  return false;
}

Played playScenario(const Scenario& scenario) {
  std::ostringstream out, err;
  Played p;
  p.status = playHeadless(scenario, out, err);
  p.lines = test_support::parseLines(out.str());
  p.errors = err.str();
  return p;
}

Played playJson(const std::string& text) {
  auto parsed = parseScenario(nlohmann::json::parse(text), std::filesystem::current_path());
  // A rejected scenario is not played: lines stays empty, and only the status and the reason are
  // filled in. Text that is not JSON throws from the parse above instead.
  if (auto* e = std::get_if<ScenarioError>(&parsed)) {
    Played p;
    p.status = kExitBadScenario;
    p.errors = e->text();
    return p;
  }
  return playScenario(std::get<Scenario>(parsed));
}

void expectCleanEnd(const Played& p) {
  EXPECT_EQ(p.status, kExitRanToEnd) << p.errors;
  // back() needs at least one line, so an empty transcript must stop here.
  ASSERT_FALSE(p.lines.empty());
  EXPECT_EQ(p.lines.back()["ev"], "exit");
  EXPECT_EQ(p.lines.back()["code"], 0);
  // The streamed part is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(p.events("violation").empty()) << p.events("violation").front();
  EXPECT_TRUE(p.events("stalled").empty());
}

}  // namespace rehearsal::testing
