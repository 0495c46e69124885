#pragma once
// Playing a scenario through the Qt back end: the real widgets, clicked by the scripted user.
#include <filesystem>
#include <iosfwd>
#include <string>

#include "rehearsal/player.h"

namespace updater_rehearse {

struct QtPlayOptions {
  rehearsal::PlayOptions play;
  bool realTime = false;
  std::filesystem::path screenshots;
  std::string display;  // empty: offscreen
};

// Exit status as for the headless run; 1 when this build has no Qt back end.
int playQt(const rehearsal::Scenario& scenario, const QtPlayOptions& options, int argc, char** argv,
           std::ostream& out, std::ostream& err);

}  // namespace updater_rehearse
