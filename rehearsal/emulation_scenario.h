#pragma once
// `updater --emulate=SCENARIO`: the real program's windows over an emulated bus that a scenario file
// describes, read by the same loader as a rehearsal's.
#include <string>

#include "emulator/emulated_bus.h"
#include "res/catalogue.h"

namespace rehearsal {

// Adds the scenario's drives (and support answer) to `bus` and applies its catalogue changes to
// `catalogue`. False with a one-line `error` when the file cannot be used.
bool loadEmulationScenario(const std::string& path, emulator::EmulatedBus& bus, res::Catalogue& catalogue,
                           std::string& error);

}  // namespace rehearsal
