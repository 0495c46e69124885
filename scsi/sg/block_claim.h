#pragma once
// The drive held for this program alone through the block device the kernel's CD-ROM driver binds to
// it (/dev/srM next to /dev/sgN). An exclusive read-write open of that node keeps automounters and
// burning programs off and stops the kernel's media polling (the CD-ROM driver asks for its events to
// be blocked while such an open is held); the open is non-blocking, so it needs no disc.
#include <iosfwd>

#include "scsi/pass_through.h"
#include "scsi/sg/device_map.h"
#include "scsi/sg/system_calls.h"

namespace scsi::sg {

// Busy when another holder has a block node of `device` (a disc mounted from it, another program's
// exclusive open). A block node that cannot be held for another reason, or none at all, leaves the
// drive unclaimed: the update goes on, with one line on `err` saying so and why.
ClaimResult claimBlockNodes(SystemCalls& sys, const SgDevice& device, std::ostream& err);

}  // namespace scsi::sg
