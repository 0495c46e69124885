#pragma once
// The Update command: version decision, media loop, transfer, verification, result, end of program.
#include <functional>

#include "platform/dialog.h"
#include "run/program_state.h"
#include "run/services.h"

namespace update {

// Runs the Update command for the drive selected in list 1001 of `mainDialog`. `rescan` is the main
// dialog's rescan, run where the update goes back to the list.
void runUpdateCommand(platform::Dialog& mainDialog, run::Services& services, run::ProgramState& state,
                      const std::function<void()>& rescan);

}  // namespace update
