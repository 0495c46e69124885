/*
 * Builds one run's objects on the stack, with both command forms sharing one transport, and blocks
 * until the main dialog is done.
 */
#include "app/program.h"

#include <nlohmann/json.hpp>

#include "app/update_app.h"
#include "run/services.h"
#include "scsi/commands.h"
#include "scsi/transport.h"

namespace app {

int runProgram(platform::Platform& platform, scsi::PassThrough& passThrough,
               const res::Catalogue& catalogue, record::Recorder* record) {
  scsi::Transport transport(passThrough, platform);
  scsi::MainCommands mainCommands(transport);
  scsi::TransferCommands transferCommands(transport);
  run::Services services{platform, transport, mainCommands, transferCommands, catalogue, record};

  CUpdateApp application(services);
  // The result is false on every path, even when a second instance is refused, so it is ignored;
  // the quit code comes from the platform.
  application.InitInstance();

  int code = platform.quitCode();
  platform.transcript().write("exit", {{"code", code}});
  return code;
}

}  // namespace app
