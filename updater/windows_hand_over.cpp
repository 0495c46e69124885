// updater-text: the windows are updater-windows's.
#include "updater/modules.h"

namespace updater {

bool windowsLinked() { return false; }

InhibitEntry* linkedInhibitor() { return nullptr; }

int runInWindows(int /*argc*/, char** argv, bool /*exitOnFirstScreen*/, const Run& /*run*/) {
  return handOverToWindows(argv);
}

}  // namespace updater
