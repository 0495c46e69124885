#pragma once
// Plays a scenario given as JSON text headless and keeps what came out: status, transcript lines and
// the reasons written to standard error.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rehearsal/player.h"
#include "rehearsal/scenario.h"

namespace rehearsal::testing {

struct Played {
  int status = -1;
  std::vector<nlohmann::json> lines;
  std::string errors;

  std::vector<nlohmann::json> events(const std::string& ev) const {
    std::vector<nlohmann::json> out;
    for (const auto& l : lines) {
      if (l.value("ev", "") == ev) out.push_back(l);
    }
    return out;
  }
  // CDB lines whose bytes start with `prefix` (hex text as the transcript writes it, "F0 00").
  std::vector<nlohmann::json> cdbs(const std::string& prefix = "") const {
    std::vector<nlohmann::json> out;
    for (const auto& l : events("cdb")) {
      if (l.value("cdb", "").rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  const nlohmann::json* screenOpen(const std::string& screen) const {
    for (const auto& l : lines) {
      if (l.value("ev", "") == "screen" && l.value("screen", "") == screen && l.value("action", "") == "open") {
        return &l;
      }
    }
    return nullptr;
  }
  bool hasMessage(const std::string& text) const {
    for (const auto& l : events("msgbox")) {
      if (l.value("text", "") == text) return true;
    }
    return false;
  }
};

inline Played playScenario(const Scenario& scenario) {
  std::ostringstream out, err;
  Played p;
  p.status = playHeadless(scenario, out, err);
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) p.lines.push_back(nlohmann::json::parse(line));
  p.errors = err.str();
  return p;
}

inline Played playJson(const std::string& text) {
  auto parsed = parseScenario(nlohmann::json::parse(text), std::filesystem::current_path());
  if (auto* e = std::get_if<ScenarioError>(&parsed)) {
    Played p;
    p.status = kExitBadScenario;
    p.errors = e->text();
    return p;
  }
  return playScenario(std::get<Scenario>(parsed));
}

// The program ran to its own end, exit line last, with no protocol violation and no stall.
inline void expectCleanEnd(const Played& p) {
  EXPECT_EQ(p.status, kExitRanToEnd) << p.errors;
  ASSERT_FALSE(p.lines.empty());
  EXPECT_EQ(p.lines.back()["ev"], "exit");
  EXPECT_EQ(p.lines.back()["code"], 0);
  EXPECT_TRUE(p.events("violation").empty()) << p.events("violation").front();
  EXPECT_TRUE(p.events("stalled").empty());
}

}  // namespace rehearsal::testing
