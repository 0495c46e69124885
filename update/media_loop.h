#pragma once
// The media loop shared by the Update command and the transfer screen: the drive must hold no disc
// and have its tray closed before anything is sent. Two states: A checks, B follows a removal request.
#include "scsi/commands.h"

namespace update {

// What one caller's loop does at each point; the two callers differ in their command forms, in the
// owner of the message boxes and in what an unexpected answer costs.
class MediaChecks {
 public:
  virtual ~MediaChecks() = default;
  virtual int unitReady() = 0;             // TEST UNIT READY
  virtual int trayQuery() = 0;             // MECHANISM STATUS or the vendor status query
  virtual void askToCloseTray() = 0;       // message 145/146
  virtual void askToRemoveMedium() = 0;    // message 143/144, then its 3000 ms pause
  virtual void unexpectedAnswer() = 0;     // pause (Update command) or busy cursor (transfer)
};

// Returns once the second TEST UNIT READY of state A reports medium not present. No bound: each pass
// either waits for the user or pauses.
inline void runMediaLoop(MediaChecks& m) {
  bool removalRequested = false;  // state B
  for (;;) {
    m.unitReady();
    m.unitReady();
    const int tray = m.trayQuery();
    if (tray == scsi::kAscTrayOpen) {
      m.askToCloseTray();
      continue;
    }
    if (tray != 0) {
      m.unexpectedAnswer();
      continue;
    }
    if (removalRequested) {
      removalRequested = false;
      continue;
    }
    m.unitReady();
    const int r = m.unitReady();
    if (r == scsi::kAscMediumNotPresent) return;
    if (r == 0) {
      m.askToRemoveMedium();
      removalRequested = true;
    } else {
      m.unexpectedAnswer();
    }
  }
}

}  // namespace update
