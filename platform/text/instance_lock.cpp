#include "platform/text/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/lock_file.h"
#include "platform/lock_folder.h"
#include "platform/lock_rules.h"

namespace platform::text {

InstanceLock::InstanceLock(std::string name, std::string folder) : name_(std::move(name)) {
  // claim() returns Unsafe for an empty folder_ without setting problem_ itself, so the reason has
  // to come from this call.
  folder_ = chooseLockFolder(folder, problem_);
}

InstanceLock::~InstanceLock() {
  // The lock file stays: removing it would let a start that opened it and one that made a new one
  // each hold "the" lock.
  if (fd_ >= 0) ::close(fd_);
}

std::string InstanceLock::lockPath() const { return folder_.empty() ? std::string() : folder_ + "/" + name_ + ".lock"; }

std::string InstanceLock::socketPath() const {
  return folder_.empty() ? std::string() : folder_ + "/" + name_ + ".socket";
}

InstanceLock::Claim InstanceLock::claim() {
  if (fd_ >= 0) return Claim::Only;
  if (folder_.empty()) return Claim::Unsafe;
  const std::string lock = lockPath();
  const uid_t uid = ::getuid();
  auto notOurs = [&] {
    problem_ = "no single-instance lock: " + lock + " is not this user's own lock file";
    return Claim::Unsafe;
  };
  const platform::LockFileClaim taken = platform::claimLockFile(lock, uid, platform::terminalWhere());
  switch (taken.result) {
    case platform::LockFileClaim::Result::Held:
      fd_ = taken.fd;
      return Claim::Only;
    case platform::LockFileClaim::Result::HeldElsewhere:
      holder_ = taken.holder;
      askRunningInstance();
      return Claim::Second;
    case platform::LockFileClaim::Result::NotOurs:
      return notOurs();
    case platform::LockFileClaim::Result::Failed:
      break;
  }
  problem_ = std::string("no single-instance lock: cannot ") + taken.step + " " + lock + ": " +
             std::strerror(taken.error);
  return Claim::Unsafe;
}

void InstanceLock::askRunningInstance() const {
  const std::string path = socketPath();
  // Only the running instance's own socket is asked; anything else there is not it.
  if (socketEntry(orNull(entryAt(path)), ::getuid()) != Entry::Own) return;
  struct sockaddr_un address {};
  // The path must fit with its terminating zero, which the copy below includes. Where sun_path has
  // 108 bytes, as on Linux, 107 characters are the most.
  if (path.size() >= sizeof address.sun_path) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  if (::connect(s, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0) {
    static constexpr char kRaise[] = "raise";
    // Without MSG_NOSIGNAL, a peer that has already closed the connection would end this process
    // with SIGPIPE.
    [[maybe_unused]] const ssize_t n = ::send(s, kRaise, sizeof kRaise - 1, MSG_NOSIGNAL);
  }
  ::close(s);
}

}  // namespace platform::text
