#pragma once
// Kind codes of the drives an image class is for: what the scan records for each drive found and what
// the download's commands are chosen by. A header of its own, so that the command set can choose by
// it without the image reader.
#include <cstdint>

namespace image {

enum DriveKind : std::uint8_t { kKindCancelled = 0, kKind256KPrep = 187, kKind256K = 240, kKind512K = 254 };

}  // namespace image
