#pragma once
// What every screen and flow of one program run is given: the platform, the drive commands and the
// catalogue, and the update record. Built once by the program's entry point (updater, updater-rehearse, tests).
#include "platform/platform.h"
#include "res/catalogue.h"
#include "scsi/commands.h"
#include "scsi/transport.h"

namespace record {
class Recorder;
}

namespace run {

struct Services {
  platform::Platform& platform;
  scsi::Transport& transport;
  scsi::MainCommands& main;
  scsi::TransferCommands& transfer;
  const res::Catalogue& catalogue;
  // The update record, where the run keeps one (the program and the rehearsals; most tests do not).
  record::Recorder* record = nullptr;
};

}  // namespace run
