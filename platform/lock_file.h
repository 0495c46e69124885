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
};

LockFileClaim claimLockFile(const std::string& path, uid_t uid);

}  // namespace platform
