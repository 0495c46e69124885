/*
 * Opens or creates the lock file, checks type and owner on the open descriptor, then takes an
 * exclusive flock on it. The descriptor is handed out only when all of this succeeded, and then
 * belongs to the caller; on the other paths it is closed here.
 */
#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/lock_rules.h"

namespace platform {

LockFileClaim claimLockFile(const std::string& path, uid_t uid) {
  LockFileClaim out;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    // Saved before lstat() can overwrite errno.
    out.error = errno;
    struct stat there {};
    // O_NOFOLLOW makes a link fail to open; this look tells that from an ordinary failure.
    if (::lstat(path.c_str(), &there) == 0 && lockFileEntry(&there, uid) != Entry::Own) {
      out.result = LockFileClaim::Result::NotOurs;
    }
    return out;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || lockFileEntry(&opened, uid) != Entry::Own) {
    ::close(fd);
    out.result = LockFileClaim::Result::NotOurs;
    return out;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    out.error = errno;
    ::close(fd);
    out.result = out.error == EWOULDBLOCK ? LockFileClaim::Result::HeldElsewhere : LockFileClaim::Result::Failed;
    out.step = "lock";
    return out;
  }
  out.result = LockFileClaim::Result::Held;
  out.fd = fd;
  return out;
}

}  // namespace platform
