#pragma once
// One run of the program on a given platform and SCSI pass-through: the wiring shared by `updater`,
// the rehearsal runner and the tests.
#include "platform/platform.h"
#include "res/catalogue.h"
#include "scsi/pass_through.h"

namespace record {
class Recorder;
}

namespace app {

// Builds the transport, both command forms and the services, runs the application object and
// returns the exit code (the code of the end-of-program request). Writes {"ev":"exit","code":C} to
// the platform's transcript last; UpdateStatus changes appear there as {"ev":"status","value":V}. The
// update record, when given, takes each update attempt.
int runProgram(platform::Platform& platform, scsi::PassThrough& passThrough,
               const res::Catalogue& catalogue, record::Recorder* record = nullptr);

}  // namespace app
