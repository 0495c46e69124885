#pragma once
// Answers the commands that reach a userspace SCSI device for one emulated drive: the kernel's own
// probes while it scans the unit, then the drive family's commands, which go to the drive model.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/emulated_drive.h"

namespace vm {

inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;
// An error with no sense data to go with it: a status the initiator's midlayer neither retries nor
// reads as success.
inline constexpr std::uint8_t kStatusReservationConflict = 0x18;
inline constexpr std::uint8_t kStatusTaskAborted = 0x40;

struct Answer {
  std::uint8_t status = kStatusGood;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> sense;  // fixed format, empty when there is none
  std::uint32_t delayMs = 0;
  bool neverCompletes = false;
};

class DriveServer {
 public:
  explicit DriveServer(emulator::EmulatedDrive& drive) : drive_(drive) {}

  // Until this is called every command is taken for the kernel's scan and answered here, so that the
  // scan leaves no trace on the drive (its command counts, its fault rules).
  void startServing() { serving_ = true; }
  bool serving() const { return serving_; }

  // The target stack passes only as many CDB bytes as the opcode's group has (10 for the vendor
  // groups), which cuts the last two bytes off the 12-byte page write: the last two characters of
  // the firmware version. They are put back from the image the program sends.
  void setVersionTail(std::array<std::uint8_t, 2> tail) { versionTail_ = tail; }

  // `cdb` holds `cdbBytes` bytes as the kernel passed them; `transferLength` is the length of the
  // data buffer the initiator set up (in or out).
  Answer answer(const std::uint8_t* cdb, std::uint8_t cdbBytes, const std::vector<std::uint8_t>& dataOut,
                std::size_t transferLength);

 private:
  Answer probe(const std::uint8_t* cdb, std::size_t transferLength) const;
  Answer toDrive(const std::uint8_t* cdb, std::uint8_t cdbBytes, const std::vector<std::uint8_t>& dataOut,
                 std::size_t transferLength);
  std::vector<std::uint8_t> standardInquiry(std::size_t allocation) const;

  emulator::EmulatedDrive& drive_;
  bool serving_ = false;
  std::optional<std::array<std::uint8_t, 2>> versionTail_;
};

// One of the drive family's commands, as the program sends them; anything else (GET EVENT STATUS
// NOTIFICATION, GET CONFIGURATION, MODE SENSE, READ TOC, an INQUIRY for vital product data ...) is
// the kernel's or another program's.
bool isFamilyCommand(const std::uint8_t* cdb, std::uint8_t cdbBytes);

// Fixed-format sense data (18 bytes).
std::vector<std::uint8_t> fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);

}  // namespace vm
