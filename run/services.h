#pragma once
// What every screen and flow of one program run is given: the platform, the drive commands and the
// catalogue. Built once by the program's entry point (updater, updater-rehearse, tests).
#include "platform/platform.h"
#include "res/catalogue.h"
#include "scsi/commands.h"
#include "scsi/transport.h"

namespace run {

struct Services {
  platform::Platform& platform;
  scsi::Transport& transport;
  scsi::MainCommands& main;
  scsi::TransferCommands& transfer;
  const res::Catalogue& catalogue;
};

}  // namespace run
