#pragma once
// The drive scan: every address the program serves, the drives whose identity matches, their
// revisions from drive memory, the drive table and the main dialog's drive list.
#include "platform/dialog.h"
#include "run/program_state.h"
#include "run/services.h"

namespace discovery {

// Appends every supported drive to list 1001 of `mainDialog` and fills the drive table of `state`;
// leaves the match key in the identification buffer. True when a drive was found.
bool scanDrives(platform::Dialog& mainDialog, run::Services& services, run::ProgramState& state);

}  // namespace discovery
