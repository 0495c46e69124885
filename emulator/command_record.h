#pragma once
// One line of the emulated bus's command log: what was sent, how it ended, when.
#include <cstdint>
#include <optional>
#include <vector>

namespace emulator {

struct CommandRecord {
  std::uint8_t adapter = 0, target = 0, lun = 0;
  std::vector<std::uint8_t> cdb;  // cdbLength bytes
  std::uint8_t flags = 0;         // direction and notification flags as sent
  std::uint32_t length = 0;       // data length as sent
  std::uint32_t timeoutMs = 0;    // the time-out the caller put into the record
  // What the first wait on the completion signal was asked for: the caller's time-out.
  std::optional<std::uint32_t> waitMs;

  // The outcome the drive decided when the command arrived.
  std::uint8_t requestStatus = 0;
  std::uint8_t targetStatus = 0;
  std::uint8_t asc = 0;  // 0 unless CHECK CONDITION
  bool neverCompletes = false;

  std::uint64_t startMs = 0;
  std::uint64_t dueMs = 0;                    // when the drive finishes with it
  std::optional<std::uint64_t> deliveredMs;  // when the result went into the record
  bool finishedBeforeReturn = false;
  bool abandoned = false;  // given up by the caller before delivery

  std::uint32_t dataOutSum = 0;        // 32-bit sum of the data-out bytes
  std::vector<std::uint8_t> dataIn;    // the bytes the drive returned (delivered or not)
  std::uint32_t received = 0;          // data-in bytes that reached the buffer: the length less the residual
};

}  // namespace emulator
