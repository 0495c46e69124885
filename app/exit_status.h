#pragma once
// The process's exit status, the same for the windows and the terminal, for a script to check:
// what the run came to, one status each (the man page lists them). A signal that ends the program
// ends it the usual way, so a shell sees 128 + its number.
#include "platform/desktop.h"

namespace app {

inline constexpr int kExitUpdated = 0;          // a drive updated and verified
inline constexpr int kExitCheckStopped = 1;     // a check stopped the program (also: no display, a second start)
inline constexpr int kExitUsage = 2;            // the command line, its folder or its scenario
inline constexpr int kExitUserEnded = 3;        // ended by the user before any update was attempted
inline constexpr int kExitNothingToUpdate = 4;  // no drive found, or its firmware already current
inline constexpr int kExitUpdateFailed = 5;     // the update failed or could not be verified

constexpr int exitStatus(platform::Outcome outcome) {
  switch (outcome) {
    case platform::Outcome::Updated:
    case platform::Outcome::FirstScreenShown:  // what the test asked for
      return kExitUpdated;
    case platform::Outcome::CheckStopped:
      return kExitCheckStopped;
    case platform::Outcome::NothingToUpdate:
      return kExitNothingToUpdate;
    case platform::Outcome::UpdateFailed:
      return kExitUpdateFailed;
    case platform::Outcome::UserEnded:
      break;
  }
  return kExitUserEnded;
}

}  // namespace app
