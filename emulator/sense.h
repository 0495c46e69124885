#pragma once
// Replies of the drive: good, CHECK CONDITION with fixed-format sense, no device.
#include <cstdint>

#include "emulator/emulated_drive.h"
#include "scsi/scsi_request.h"  // the request and target status values a reply carries

namespace emulator {

inline constexpr std::uint8_t kKeyNotReady = 0x02;
inline constexpr std::uint8_t kKeyIllegalRequest = 0x05;
inline constexpr std::uint8_t kKeyUnitAttention = 0x06;

inline constexpr std::uint8_t kAscBecomingReady = 0x04;
inline constexpr std::uint8_t kAscInvalidOpcode = 0x20;
inline constexpr std::uint8_t kAscInvalidField = 0x24;
inline constexpr std::uint8_t kAscSequenceError = 0x2C;
inline constexpr std::uint8_t kAscMediumNotPresent = 0x3A;
inline constexpr std::uint8_t kAscTrayOpen = 0x44;


// The sense key a drive of the family reports with an ASC when nothing else says.
std::uint8_t senseKeyFor(std::uint8_t asc);

Reply checkCondition(std::uint8_t asc, std::uint8_t key, std::uint8_t ascq = 0);
inline Reply checkCondition(std::uint8_t asc) { return checkCondition(asc, senseKeyFor(asc)); }
Reply noDevice();

// The 14-byte fixed-format sense data of a reply.
void writeSense(const Reply& reply, std::uint8_t* sense, std::uint8_t length);

}  // namespace emulator
