#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/lock_rules.h"

namespace platform {
namespace {

constexpr std::size_t kLongestHolder = 200;

// What the holder wrote down, kept to printable ASCII: it is printed on the second start's terminal.
std::string readHolder(int fd) {
  char buffer[kLongestHolder];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  std::string out;
  for (ssize_t i = 0; i < n && buffer[i] != '\n'; ++i) out += buffer[i] >= 0x20 && buffer[i] < 0x7F ? buffer[i] : '?';
  return out;
}

void writeHolder(int fd, const std::string& where) {
  std::string line = "pid " + std::to_string(::getpid());
  if (!where.empty()) line += " on " + where.substr(0, kLongestHolder / 2);
  line += '\n';
  // Written over the last holder's line, then cut to its length: cutting the file to nothing first
  // would have some file systems (ext4) write it out as the program ends, for a line no one keeps.
  // A reader stops at the first line break, so it never sees what is left of a longer line.
  if (::pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size())) {
    [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(line.size()));
  }
}

}  // namespace

std::string terminalWhere() {
  char name[PATH_MAX];
  if (::isatty(0) != 1 || ::ttyname_r(0, name, sizeof name) != 0) return {};
  return name;
}

std::string alreadyRunningLine(const std::string& holder) {
  return "the updater already runs" + (holder.empty() ? std::string() : " (" + holder + ")") +
         "; this start ends";
}

LockFileClaim claimLockFile(const std::string& path, uid_t uid, const std::string& where) {
  LockFileClaim out;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    out.error = errno;
    struct stat there {};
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
    if (out.error == EWOULDBLOCK) out.holder = readHolder(fd);
    ::close(fd);
    out.result = out.error == EWOULDBLOCK ? LockFileClaim::Result::HeldElsewhere : LockFileClaim::Result::Failed;
    out.step = "lock";
    return out;
  }
  out.result = LockFileClaim::Result::Held;
  out.fd = fd;
  writeHolder(fd, where);
  return out;
}

}  // namespace platform
