#pragma once
// The form every command of the family must have on the wire: CDB length and data direction.
#include <string>

#include "scsi/scsi_request.h"

namespace emulator {

// A description of what is wrong with the request's form, or an empty text.
std::string formComplaint(const scsi::ScsiRequest& request);

}  // namespace emulator
