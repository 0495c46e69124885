#pragma once
// Playing a scenario through the terminal back end: the program's screens printed on a
// pseudo-terminal, the scripted user typing its keys into it, in virtual time.
#include <iosfwd>

#include "rehearsal/player.h"

namespace rehearsal {

struct TextPlayOptions {
  std::ostream* terminal = nullptr;  // receives every byte the terminal showed
  int columns = 80;
  int rows = 24;
  bool outputElsewhere = false;  // the screens go to a pipe instead (no terminal: nothing redrawn)
};

// Exit status as for the headless run.
int playText(const Scenario& scenario, std::ostream& out, std::ostream& err, PlayOptions options = {},
             TextPlayOptions text = {});

}  // namespace rehearsal
