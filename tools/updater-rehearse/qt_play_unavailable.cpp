// Builds without the Qt back end cannot play through windows.
#include <ostream>

#include "tools/updater-rehearse/qt_play.h"

namespace updater_rehearse {

int playQt(const rehearsal::Scenario&, const QtPlayOptions&, int, char**, std::ostream&, std::ostream& err) {
  err << "updater-rehearse: this build has no Qt back end; --qt is not available\n";
  return rehearsal::kExitNotPlayable;
}

}  // namespace updater_rehearse
