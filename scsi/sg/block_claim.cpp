/*
 * Looks up the block nodes /sys lists for a drive's generic node, opens each one exclusively and
 * hands the descriptors to a claim object whose destructor closes them. Until that hand-over the
 * function itself owns them. A node in use ends the attempt as busy with nothing held; another
 * open failure is only reported and the loop goes on, so the claim may cover just some nodes, or
 * be null.
 */
#include "scsi/sg/block_claim.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/stderr_text.h"
#include "scsi/sg/device_map.h"

namespace scsi::sg {
namespace {

// Without O_CREAT, O_EXCL on a block device fails with EBUSY while it is mounted or exclusively
// held; O_CLOEXEC stops an executed child from prolonging the hold.
constexpr int kClaimFlags = O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC;

class BlockClaim : public DriveClaim {
 public:
  BlockClaim(SystemCalls& sys, std::vector<int> fds) : sys_(sys), fds_(std::move(fds)) {}
  ~BlockClaim() override {
    for (int fd : fds_) sys_.close(fd);
  }
  // A copy would close the same descriptors twice.
  BlockClaim(const BlockClaim&) = delete;
  BlockClaim& operator=(const BlockClaim&) = delete;

 private:
  // Must outlive the claim, whose destructor closes through it.
  SystemCalls& sys_;
  std::vector<int> fds_;
};

// A name /sys lists that can stand after /dev/ and nothing else.
bool plainName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

std::string driveText(const SgDevice& device) { return device.node + " (" + device.address + ")"; }

void reportUnclaimed(std::ostream& err, const SgDevice& device, const std::string& why) {
  err << "updater: " << driveText(device) << " could not be claimed for this program alone: " << platform::stderrText(why)
      << "; the update goes on, but the kernel's media polling and other programs may still send the drive "
         "commands meanwhile\n";
}

}  // namespace

ClaimResult claimBlockNodes(SystemCalls& sys, const SgDevice& device, std::ostream& err) {
  // "/dev/sg3" gives "sg3".
  const std::string generic = device.node.substr(device.node.find_last_of('/') + 1);
  std::vector<std::string> names = sys.listDirectory(std::string(kGenericClass) + "/" + generic + "/device/block");
  std::erase_if(names, [](const std::string& name) { return !plainName(name); });
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    reportUnclaimed(err, device, "no block device is bound to it (no CD-ROM driver for it)");
    return {};
  }

  std::vector<int> held;
  auto letGo = [&] {
    for (int fd : held) sys.close(fd);
    held.clear();
  };
  for (const std::string& name : names) {
    const std::string node = "/dev/" + name;
    const std::string shown = platform::stderrText(node);  // the name comes from /sys
    int fd = -1;
    do {
      fd = sys.open(node, kClaimFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      held.push_back(fd);
      continue;
    }
    // Saved at once, since later calls may overwrite errno.
    const int e = errno;
    if (e == EBUSY || e == EAGAIN) {
      // No claim object owns the earlier nodes yet, so they are closed here.
      letGo();
      ClaimResult busy;
      busy.busy = true;
      busy.reason = shown + " is in use: a disc mounted from it, or another program holds it";
      err << "updater: " << busy.reason << "; the update of " << driveText(device) << " is not started\n";
      return busy;
    }
    reportUnclaimed(err, device, shown + " cannot be opened exclusively for reading and writing (" +
                                     std::strerror(e) + ")");
  }
  ClaimResult result;
  if (!held.empty()) result.claim = std::make_unique<BlockClaim>(sys, std::move(held));
  return result;
}

}  // namespace scsi::sg
