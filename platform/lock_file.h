#pragma once
// Taking the single-instance lock file, the same for the windows and the terminal: opened without
// following a link and without blocking, judged on what was opened (not on a name that could have been
// swapped meanwhile), then locked without waiting.
#include <sys/types.h>

#include <string>

namespace platform {

struct LockFileClaim {
  enum class Result {
    Held,           // `fd` holds the lock until it is closed
    HeldElsewhere,  // another instance of this user holds it
    NotOurs,        // what stands there is not this user's own lock file
    Failed,         // `step` ("open" or "lock") failed with `error`
  } result = Result::Failed;
  int fd = -1;
  int error = 0;
  const char* step = "open";
  std::string holder;  // HeldElsewhere: who holds it, as it wrote itself down ("pid 41 on /dev/pts/3")
};

// `where` is where this instance shows itself ("/dev/pts/3", "display :0"; may be empty): written into
// the lock file once held, with the process id, for the start that comes second.
LockFileClaim claimLockFile(const std::string& path, uid_t uid, const std::string& where = {});

// Where a program on the terminal of standard input shows itself: that terminal's name, or empty.
std::string terminalWhere();
// The one line a second start writes on standard error (without "updater: " and the line end).
std::string alreadyRunningLine(const std::string& holder);

}  // namespace platform
