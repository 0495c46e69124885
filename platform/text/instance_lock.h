#pragma once
// One updater per user at a time, in a terminal too: the same lock file in the same folder as the
// desktop windows take (so a run in a terminal and one on the desktop keep each other out), by the
// same rules (`platform/lock_rules.h`), with plain POSIX calls. The folder is the user's runtime folder ($XDG_RUNTIME_DIR) when
// it is the user's own and nobody else may write to it, else <temporary folder>/updater-<uid>, made
// private when missing; anything else there, or a lock file that is not the user's own regular file,
// and a start cannot tell whether it is the second. A second start asks a desktop instance to come to
// the front over the socket next to the lock (a run in a terminal has no front to come to and does
// not listen).
#include <string>

namespace platform::text {

class InstanceLock {
 public:
  enum class Claim {
    Only,    // the lock is held from now on
    Second,  // another instance holds it
    Unsafe,  // no lock that nobody else could tamper with
  };

  // `name` names the lock file and socket; `folder`, when given, is where they live (it must be the
  // user's own private folder).
  explicit InstanceLock(std::string name, std::string folder = {});
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Claim claim();
  // Why the claim was Unsafe; else empty.
  const std::string& problem() const { return problem_; }
  // Second: who holds the lock, as it wrote itself down ("pid 41 on /dev/pts/3"); may be empty.
  const std::string& holder() const { return holder_; }
  // Empty when there is no safe folder.
  std::string lockPath() const;
  std::string socketPath() const;

 private:
  void askRunningInstance() const;

  std::string name_;
  std::string folder_;
  std::string problem_;
  std::string holder_;
  int fd_ = -1;
};

}  // namespace platform::text
