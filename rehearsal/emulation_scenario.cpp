// `updater --emulate=SCENARIO`: the scenario's SCSI layer, drives and catalogue changes, without the
// scripted user or the working-directory files (the real program runs where it was started).
#include "rehearsal/emulation_scenario.h"

#include "rehearsal/player.h"

namespace rehearsal {

Result<EmulationScenario> loadEmulationScenario(const std::string& path, emulator::EmulatedBus& bus,
                                                res::Catalogue& catalogue) {
  auto loaded = loadScenario(path);
  if (auto* problem = std::get_if<Error>(&loaded)) return *problem;
  const auto& scenario = std::get<Scenario>(loaded);
  configureBus(scenario, bus);
  applyCatalogue(scenario, catalogue);
  EmulationScenario used;
  for (const auto& file : scenario.files) used.filesLeftOut.push_back(file.first);
  return used;
}

}  // namespace rehearsal
