#pragma once
// The request record of one drive command form: filled by the transport, completed by the
// pass-through. Lives for the whole run; nothing clears it between executions.
#include <cstdint>

namespace scsi {

inline constexpr std::uint8_t kCommandExecute = 2;

// Request status values.
inline constexpr std::uint8_t kStatusPending = 0;
inline constexpr std::uint8_t kStatusDone = 1;
inline constexpr std::uint8_t kStatusAborted = 2;
inline constexpr std::uint8_t kStatusError = 4;
inline constexpr std::uint8_t kStatusNoDevice = 0x82;

// Direction and notification flags.
inline constexpr std::uint8_t kFlagNotify = 0x40;
inline constexpr std::uint8_t kFlagDataIn = 0x08;
inline constexpr std::uint8_t kFlagDataOut = 0x10;

inline constexpr std::uint8_t kTargetCheckCondition = 2;
inline constexpr int kSenseLength = 14;
inline constexpr int kSenseAscByte = 12;

class CompletionSignal;

struct ScsiRequest {
  std::uint8_t command = 0;
  std::uint8_t status = 0;
  std::uint8_t adapter = 0;
  std::uint8_t target = 0;
  std::uint8_t lun = 0;
  std::uint8_t flags = 0;
  std::uint8_t* buffer = nullptr;
  std::uint32_t length = 0;
  std::uint8_t senseLength = 0;
  std::uint8_t cdbLength = 0;
  std::uint8_t hostStatus = 0;
  std::uint8_t targetStatus = 0;
  std::uint8_t cdb[16] = {};
  std::uint8_t sense[kSenseLength] = {};
  // Data-in bytes the device actually delivered (the length less the driver's residual). The
  // transport sets it to 0 before each submission; the pass-through writes it when the request ends.
  std::uint32_t received = 0;
  CompletionSignal* signal = nullptr;
  // The command's time-out, for pass-throughs that hand it on to the device driver as well.
  std::uint32_t timeoutMs = 0;
};

}  // namespace scsi
