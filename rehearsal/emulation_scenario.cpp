// `updater --emulate=SCENARIO`: the scenario's SCSI layer, drives and catalogue changes, without the
// scripted user or the working-directory files (the real program runs where it was started).
#include "rehearsal/emulation_scenario.h"

#include "rehearsal/player.h"

namespace rehearsal {

bool loadEmulationScenario(const std::string& path, emulator::EmulatedBus& bus, res::Catalogue& catalogue,
                           std::string& error) {
  auto loaded = rehearsal::loadScenario(path);
  if (auto* problem = std::get_if<rehearsal::ScenarioError>(&loaded)) {
    error = problem->text();
    return false;
  }
  const auto& scenario = std::get<rehearsal::Scenario>(loaded);
  rehearsal::configureBus(scenario, bus);
  rehearsal::applyCatalogue(scenario, catalogue);
  return true;
}

}  // namespace rehearsal
