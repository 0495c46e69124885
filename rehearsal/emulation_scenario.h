#pragma once
// `updater --emulate=SCENARIO`: the real program's windows over an emulated bus that a scenario file
// describes, read by the same loader as a rehearsal's.
#include <string>
#include <vector>

#include "emulator/emulated_bus.h"
#include "rehearsal/result.h"
#include "res/catalogue.h"

namespace rehearsal {

// What of the scenario an emulated run leaves out: its files are a rehearsal's work folder, and the
// program works in the user's own.
struct EmulationScenario {
  std::vector<std::string> filesLeftOut;
};

// Adds the scenario's drives (and support answer) to `bus` and applies its catalogue changes to
// `catalogue`; the first problem when the file cannot be used.
Result<EmulationScenario> loadEmulationScenario(const std::string& path, emulator::EmulatedBus& bus,
                                                res::Catalogue& catalogue);

}  // namespace rehearsal
