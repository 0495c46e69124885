#pragma once
// Plays a scenario given as JSON text headless and keeps what came out: status, transcript lines and
// the reasons written to standard error.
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

  std::vector<nlohmann::json> events(const std::string& ev) const;
  // CDB lines whose bytes start with `prefix` (hex text as the transcript writes it, "F0 00").
  std::vector<nlohmann::json> cdbs(const std::string& prefix = "") const;
  const nlohmann::json* screenOpen(const std::string& screen) const;
  bool hasMessage(const std::string& text) const;
};

Played playScenario(const Scenario& scenario);
Played playJson(const std::string& text);

// The program ran to its own end, exit line last, with no protocol violation and no stall.
void expectCleanEnd(const Played& p);

}  // namespace rehearsal::testing
