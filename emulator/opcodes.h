#pragma once
// The operation codes the drives of the family answer.
#include <cstdint>

namespace emulator::op {

inline constexpr std::uint8_t kTestUnitReady = 0x00;
inline constexpr std::uint8_t kInquiry = 0x12;
inline constexpr std::uint8_t kSendDiagnostic = 0x1D;
inline constexpr std::uint8_t kPreventAllow = 0x1E;
inline constexpr std::uint8_t kMechanismStatus = 0xBD;  // also the download preparation
inline constexpr std::uint8_t kMemoryRead = 0xBC;
inline constexpr std::uint8_t kStatusQuery = 0xCB;
inline constexpr std::uint8_t kPageWrite = 0xF0;
inline constexpr std::uint8_t kMaintenance = 0xFE;

// BDh with anything in bytes 2-6 is the download preparation; MECHANISM STATUS has zeros there.
inline bool isDownloadPreparation(const std::uint8_t* cdb, std::uint8_t cdbLength) {
  if (cdb[0] != kMechanismStatus || cdbLength < 7) return false;
  for (int i = 2; i <= 6; ++i) {
    if (cdb[i] != 0) return true;
  }
  return false;
}

}  // namespace emulator::op
