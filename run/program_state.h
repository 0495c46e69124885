#pragma once
// The program state the main dialog owns for the whole run, in its order of declaration.
#include <array>
#include <cstdint>

#include "scsi/update_status.h"

namespace run {

inline constexpr int kMaxDrives = 28;  // 4 host adapters x 7 targets

struct ProgramState {
  std::int32_t language = 0;
  std::uint8_t driveCount = 0;
  std::uint8_t inquiry[32] = {};
  std::uint8_t readBack[4] = {};
  std::uint8_t adapter[kMaxDrives] = {};
  std::uint8_t target[kMaxDrives] = {};
  std::uint8_t kind[kMaxDrives] = {};
  scsi::UpdateStatus updateStatus;
  char revision[kMaxDrives][5] = {};
  // Image class flags: exactly one is 1 after a good validation.
  std::uint8_t image256KPrep = 0;
  std::uint8_t image256K = 0;
  std::uint8_t image512K = 0;
  char identification[32] = {};
  char vendorPattern[9] = {};
  char productPattern[9] = {};
  // The image version found at start-up (shown by the notice screen).
  std::array<std::uint8_t, 4> imageVersion{};
};

}  // namespace run
