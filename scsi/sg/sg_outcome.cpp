#include "scsi/sg/sg_outcome.h"

#include <algorithm>
#include <iterator>

namespace scsi::sg {
namespace {

constexpr std::uint8_t kFixedCurrent = 0x70;
constexpr std::uint8_t kFixedDeferred = 0x71;
constexpr std::uint8_t kDescriptorCurrent = 0x72;
constexpr std::uint8_t kDescriptorDeferred = 0x73;
constexpr std::size_t kFixedAscqByte = 13;
constexpr std::size_t kFixedAdditionalLengthByte = 7;
constexpr std::uint8_t kFixedAdditionalLength = kSenseLength - 8;

}  // namespace

bool toFixedSense(const std::uint8_t* raw, std::size_t length, std::uint8_t (&fixed)[kSenseLength]) {
  if (raw == nullptr || length == 0) return false;
  std::fill(std::begin(fixed), std::end(fixed), std::uint8_t{0});
  const std::uint8_t code = raw[0] & 0x7F;
  if (code == kFixedCurrent || code == kFixedDeferred) {
    if (length <= kSenseAscByte) return false;  // too short to carry an ASC
    std::copy_n(raw, std::min<std::size_t>(length, kSenseLength), fixed);
    return true;
  }
  if (code == kDescriptorCurrent || code == kDescriptorDeferred) {
    if (length < 4) return false;
    fixed[0] = code == kDescriptorCurrent ? kFixedCurrent : kFixedDeferred;
    fixed[2] = raw[1] & 0x0F;  // sense key
    fixed[kFixedAdditionalLengthByte] = kFixedAdditionalLength;
    fixed[kSenseAscByte] = raw[2];
    fixed[kFixedAscqByte] = raw[3];
    return true;
  }
  return false;
}

SgOutcome judgeResponse(std::uint8_t scsiStatus, std::uint16_t hostStatus, std::uint16_t driverStatus,
                        const std::uint8_t* sense, std::size_t senseLength) {
  SgOutcome o;
  if (hostStatus == kHostNoConnect || hostStatus == kHostBadTarget) {
    o.status = kStatusNoDevice;
    return o;
  }
  if (hostStatus != kHostOk) return o;  // adapter trouble, a reset, the driver's own time-out

  const std::uint8_t status = scsiStatus & 0xFE;
  if (status == kScsiCheckCondition) {
    // A CHECK CONDITION whose sense never arrived has no ASC to report: it stays a plain error,
    // so that callers try again rather than read zeros (ready) or an old code from the record.
    if (toFixedSense(sense, senseLength, o.sense)) {
      o.targetStatus = kTargetCheckCondition;
      o.hasSense = true;
    }
    return o;
  }
  o.targetStatus = status;
  if ((driverStatus & kDriverErrorMask) != 0 || status != kScsiGood) return o;
  o.status = kStatusDone;
  return o;
}

}  // namespace scsi::sg
