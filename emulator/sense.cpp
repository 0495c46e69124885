/*
 * Makes the failure replies of the drive and lays a reply out as sense bytes: checkCondition
 * stores key, ASC and ASCQ in a Reply, and writeSense puts the same three into the fixed-format
 * block.
 */
#include "emulator/sense.h"

#include <algorithm>
#include <array>

namespace emulator {

std::uint8_t senseKeyFor(std::uint8_t asc) {
  switch (asc) {
    case kAscInvalidOpcode:
    case kAscInvalidField:
    case 0x21:
    case 0x26:
    case kAscSequenceError:
      return kKeyIllegalRequest;
    case 0x28:
    case 0x29:
      return kKeyUnitAttention;
    default:
      return kKeyNotReady;
  }
}

Reply checkCondition(std::uint8_t asc, std::uint8_t key, std::uint8_t ascq) {
  Reply r;
  r.requestStatus = scsi::kStatusError;
  r.targetStatus = scsi::kTargetCheckCondition;
  r.senseKey = key;
  r.asc = asc;
  r.ascq = ascq;
  return r;
}

Reply noDevice() {
  Reply r;
  r.requestStatus = scsi::kStatusNoDevice;
  r.atOnce = true;
  return r;
}

void writeSense(const Reply& reply, std::uint8_t* sense, std::uint8_t length) {
  std::array<std::uint8_t, 14> data{};
  data[0] = 0x70;  // current error, fixed format
  data[2] = reply.senseKey;
  // Counts the bytes after this one: 14 - 8 = 6, indexes 8 to 13.
  data[7] = static_cast<std::uint8_t>(data.size() - 8);
  data[12] = reply.asc;
  data[13] = reply.ascq;
  // A length of 8 drops ASC and ASCQ.
  std::copy_n(data.begin(), std::min<std::size_t>(length, data.size()), sense);
}

}  // namespace emulator
