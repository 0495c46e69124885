#pragma once
// Which /dev/sgK answers for (adapter, target). The adapters are the buses that carry a drive the
// updater may talk to (a CD-type device: peripheral type 4, 5, or one that cannot be read): each SCSI
// host and channel holding one, in ascending host then channel number, so that the SATA ports holding
// only disks, and empty hosts, do not use up the scan's four adapters. The target is the SCSI id on
// that bus, the logical unit 0. A CD-type device the scan cannot reach is named on standard error.
#include <fcntl.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "scsi/sg/system_calls.h"

namespace scsi::sg {

// Where the kernel lists the SCSI generic nodes, one folder per node with its device behind it.
inline constexpr const char* kGenericClass = "/sys/class/scsi_generic";
// How a generic node is opened. Read and write: the driver lets the drives' vendor commands through
// on such a node without any capability, while a node opened only for reading filters them.
// Non-blocking: a node another program holds for itself alone answers "busy" at once instead of
// making the scan wait. With O_EXCL added the driver lets no other open of the node succeed.
inline constexpr int kNodeFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
// What the drive scan asks: adapters 0-3, targets 0-6, logical unit 0.
inline constexpr int kScanAdapters = 4;
inline constexpr int kScanTargets = 7;

struct Hctl {
  int host = -1, channel = -1, target = -1, lun = -1;
  bool operator==(const Hctl&) const = default;
};

struct SgDevice {
  std::uint8_t adapter = 0;
  std::uint8_t target = 0;
  std::string node;     // /dev/sgK
  std::string address;  // H:C:T:L
  Hctl hctl;
  int fd = -1;
  bool exclusive = false;  // opened for this program alone (a claim holds it)
};

class DeviceMap {
 public:
  // Looks through /sys as it is now and opens every node the scan can reach; a node that cannot be
  // opened, or that the scan cannot reach, is left out with one line on `err` saying why. An entry
  // held exclusively is carried over with its descriptor (its node cannot be opened a second time).
  void build(SystemCalls& sys, std::ostream& err);
  void closeAll(SystemCalls& sys);
  const SgDevice* find(std::uint8_t adapter, std::uint8_t target) const;
  SgDevice* findByFd(int fd);
  // Takes the device of `fd` out of the map (its node is then the caller's to close); an entry with
  // fd -1 when there is none.
  SgDevice take(int fd);
  // Forgets the entry of `node` (its descriptor already closed).
  void remove(const std::string& node);
  const std::vector<SgDevice>& devices() const { return devices_; }

  // How many adapters /sys shows now (without opening a node).
  static std::size_t adapterCount(SystemCalls& sys);

 private:
  std::vector<SgDevice> devices_;
};

// "2:0:5:0".
std::string hctlText(const Hctl& h);
// The address the open node's driver reports; false when it cannot say.
bool driverAddress(SystemCalls& sys, int fd, Hctl& address, int& type);

}  // namespace scsi::sg
