#pragma once
// Which /dev/sgK answers for (host adapter, target): adapter a is the a-th SCSI host in ascending host
// number, the target is the SCSI id on channel 0, the logical unit is 0.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "scsi/sg/system_calls.h"

namespace scsi::sg {

// Where the kernel lists the SCSI generic nodes, one folder per node with its device behind it.
inline constexpr const char* kGenericClass = "/sys/class/scsi_generic";

struct SgDevice {
  std::uint8_t adapter = 0;
  std::uint8_t target = 0;
  std::string node;     // /dev/sgK
  std::string address;  // H:C:T:L
  int fd = -1;
};

class DeviceMap {
 public:
  // Looks through /sys and opens every node that fits the addressing; a node that cannot be opened
  // is left out with one line on `err` saying why.
  void build(SystemCalls& sys, std::ostream& err);
  void closeAll(SystemCalls& sys);
  const SgDevice* find(std::uint8_t adapter, std::uint8_t target) const;
  // Takes the device of `fd` out of the map (its node is then the caller's to close); an entry with
  // fd -1 when there is none.
  SgDevice take(int fd);
  const std::vector<SgDevice>& devices() const { return devices_; }

  // Host numbers of /sys/class/scsi_host, ascending.
  static std::vector<int> hostNumbers(SystemCalls& sys);

 private:
  std::vector<SgDevice> devices_;
};

}  // namespace scsi::sg
