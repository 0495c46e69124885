#pragma once
// `updater --emulate=SCENARIO`: the real program's windows over an emulated bus that a scenario file
// describes, read by the same loader as a rehearsal's.
#include <string>

#include "emulator/emulated_bus.h"
#include "rehearsal/result.h"
#include "res/catalogue.h"

namespace rehearsal {

// Adds the scenario's drives (and support answer) to `bus` and applies its catalogue changes to
// `catalogue`; the first problem when the file cannot be used.
Result<Done> loadEmulationScenario(const std::string& path, emulator::EmulatedBus& bus, res::Catalogue& catalogue);

}  // namespace rehearsal
