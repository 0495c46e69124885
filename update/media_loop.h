#pragma once
// The media loop shared by the Update command and the transfer screen: the drive must hold no disc
// and have its tray closed before anything is sent. Two states: A checks, B follows a removal request.
#include "scsi/commands.h"

namespace update {

// The pause after asking for the medium to be taken out, in both callers' loops.
inline constexpr std::uint32_t kRemovalPauseMs = 3000;

// What one caller's loop does at each point; the two callers differ in their command forms, in the
// owner of the message boxes and in what an unexpected answer costs.
class MediaChecks {
 public:
  virtual ~MediaChecks() = default;
  virtual int unitReady() = 0;             // TEST UNIT READY
  virtual int trayQuery() = 0;             // MECHANISM STATUS or the vendor status query
  virtual void askToCloseTray() = 0;       // message 145/146
  virtual void askToRemoveMedium() = 0;    // message 143/144, then kRemovalPauseMs
  virtual void unexpectedAnswer() = 0;     // pause (Update command) or busy cursor (transfer)
  // The last command was answered "no such device": the drive is gone and no answer will change.
  virtual bool driveGone() = 0;
};

enum class MediaLoopEnd {
  NoMedium,   // the second TEST UNIT READY of state A reported medium not present
  DriveGone,  // the drive answered "no such device"; nothing more is sent to it
};

// Runs until the drive holds no medium with its tray closed, or is gone. No other bound: each pass
// either waits for the user or pauses.
inline MediaLoopEnd runMediaLoop(MediaChecks& m) {
  bool removalRequested = false;  // state B
  // A drive that is gone answers every command at once, so asking again would spin for ever.
  const auto ask = [&m](int (MediaChecks::*command)(), int& answer) {
    answer = (m.*command)();
    return !m.driveGone();
  };
  int ignored = 0;
  for (;;) {
    int tray = 0;
    if (!ask(&MediaChecks::unitReady, ignored) || !ask(&MediaChecks::unitReady, ignored) ||
        !ask(&MediaChecks::trayQuery, tray)) {
      return MediaLoopEnd::DriveGone;
    }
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
    int r = 0;
    if (!ask(&MediaChecks::unitReady, ignored) || !ask(&MediaChecks::unitReady, r)) {
      return MediaLoopEnd::DriveGone;
    }
    if (r == scsi::kAscMediumNotPresent) return MediaLoopEnd::NoMedium;
    if (r == 0) {
      m.askToRemoveMedium();
      removalRequested = true;
    } else {
      m.unexpectedAnswer();
    }
  }
}

}  // namespace update
