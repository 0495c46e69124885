#pragma once
// How a response of the SCSI generic driver reads as the outcome of a request: request status,
// target status and the 14-byte fixed-format sense area.
#include <cstddef>
#include <cstdint>

#include "scsi/scsi_request.h"

namespace scsi::sg {

// Host (adapter) status values of the Linux SCSI midlayer that the back end tells apart.
inline constexpr std::uint16_t kHostOk = 0x00;
inline constexpr std::uint16_t kHostNoConnect = 0x01;
inline constexpr std::uint16_t kHostTimeOut = 0x03;
inline constexpr std::uint16_t kHostBadTarget = 0x04;
inline constexpr std::uint16_t kHostError = 0x07;
// Driver status: the low three bits carry an error; 08h only says sense data came along.
inline constexpr std::uint16_t kDriverErrorMask = 0x07;
inline constexpr std::uint16_t kDriverSense = 0x08;

inline constexpr std::uint8_t kScsiGood = 0x00;
inline constexpr std::uint8_t kScsiCheckCondition = 0x02;
inline constexpr std::uint8_t kScsiBusy = 0x08;

struct SgOutcome {
  std::uint8_t status = kStatusError;
  std::uint8_t targetStatus = 0;
  bool hasSense = false;  // `sense` holds fresh data for the record
  std::uint8_t sense[kSenseLength] = {};
};

// Fixed (70h/71h) sense is taken as it is; descriptor sense (72h/73h) is rewritten in the fixed
// layout so that the ASC sits at byte 12. False when `raw` holds no usable sense data.
bool toFixedSense(const std::uint8_t* raw, std::size_t length, std::uint8_t (&fixed)[kSenseLength]);

SgOutcome judgeResponse(std::uint8_t scsiStatus, std::uint16_t hostStatus, std::uint16_t driverStatus,
                        const std::uint8_t* sense, std::size_t senseLength);

}  // namespace scsi::sg
