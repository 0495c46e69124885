#pragma once
// Reading an emulated drive of a scenario: identity, firmware kind, mechanism, timing and faults.
#include <string>

#include "emulator/drive_config.h"
#include "rehearsal/json_reader.h"

namespace rehearsal {

void readDrive(const Json& value, const std::string& path, Diagnostics& diag, emulator::DriveConfig& out);

}  // namespace rehearsal
