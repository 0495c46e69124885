#pragma once
// The drive command set in its two forms: the main form (main dialog: scan and Update command) and
// the transfer form (transfer screen). Each form owns its request record for the whole run.
#include <array>
#include <cstddef>
#include <cstdint>

#include "scsi/scsi_request.h"
#include "scsi/transport.h"
#include "scsi/update_status.h"

namespace scsi {

inline constexpr std::uint8_t kAscMediumNotPresent = 58;  // 3Ah
inline constexpr std::uint8_t kAscTrayOpen = 68;          // 44h
inline constexpr std::uint8_t kMaintenanceOpcode = 0xFE;
inline constexpr std::uint32_t kRevisionAddress = 0x4FFC8;
// Where INQUIRY data hold the drive's identity: the vendor from byte 8, the product from byte 16.
inline constexpr std::size_t kInquiryVendor = 8;
inline constexpr std::size_t kInquiryProduct = 16;

// UpdateStatus codes written by the flows and the commands.
inline constexpr std::uint8_t kUpdateOk = 0;
inline constexpr std::uint8_t kUpdateIncomplete = 51;    // 33h
inline constexpr std::uint8_t kUpdatePrepFailed = 85;    // 55h
inline constexpr std::uint8_t kUpdateNoDevice = 130;     // 82h
inline constexpr std::uint8_t kUpdateNoEvent = 170;      // AAh
inline constexpr std::uint8_t kUpdateVerifyFailed = 221; // DDh
inline constexpr std::uint8_t kUpdatePageFailed = 255;   // FFh

// The five bytes of the drive's protocol that make the download preparation (CDB bytes 2-6), the same
// for every drive and every attempt.
inline constexpr std::array<std::uint8_t, 5> kDownloadPreparationKey = {0x55, 0x50, 0x44, 0x54, 0x45};

// The fields of a firmware page write besides the page data.
struct PageWriteFields {
  std::uint8_t p0 = 0, p1 = 0, p2 = 0;
  std::uint8_t page = 0;
  std::uint16_t checksum = 0;
  std::array<std::uint8_t, 4> version{};
};

class MainCommands {
 public:
  explicit MainCommands(Transport& transport) : transport_(transport) {}
  int testUnitReady(std::uint8_t a, std::uint8_t t);                        // sense code, 1000 ms
  int inquiry(std::uint8_t a, std::uint8_t t, std::uint8_t (&buffer)[32]);  // success flag, 1000 ms
  int preventAllowMediumRemoval(std::uint8_t a, std::uint8_t t, std::uint8_t prevent);  // sense code
  int mechanismStatus(std::uint8_t a, std::uint8_t t);                      // door rule, 2000 ms
  int statusQuery(std::uint8_t a, std::uint8_t t);                          // sense code, 2000 ms
  int memoryRead(std::uint8_t a, std::uint8_t t, std::uint8_t (&buffer)[4]);  // 4 bytes at 4FFC8h
  int maintenanceSwitch(std::uint8_t a, std::uint8_t t, std::uint8_t op, std::uint8_t on);

 private:
  Transport& transport_;
  ScsiRequest testUnitReady_, inquiry_, prevent_, mechanism_, statusQuery_, memoryRead_, maintenance_;
};

class TransferCommands {
 public:
  explicit TransferCommands(Transport& transport) : transport_(transport) {}
  int testUnitReady(std::uint8_t a, std::uint8_t t, UpdateStatus& status);
  int inquiry(std::uint8_t a, std::uint8_t t, std::uint8_t (&buffer)[32], UpdateStatus& status);
  int sendDiagnostic(std::uint8_t a, std::uint8_t t, UpdateStatus& status);
  int mechanismStatus(std::uint8_t a, std::uint8_t t);
  int statusQuery(std::uint8_t a, std::uint8_t t, UpdateStatus& status);
  // 2 bytes at 90h (kind 254) or 91h (other kinds).
  int memoryRead(std::uint8_t a, std::uint8_t t, std::uint8_t kind, std::uint8_t (&buffer)[2],
                 UpdateStatus& status);
  int maintenanceSwitch(std::uint8_t a, std::uint8_t t, std::uint8_t op, std::uint8_t on);
  int downloadPreparation(std::uint8_t a, std::uint8_t t, UpdateStatus& status);
  int pageWrite(std::uint8_t a, std::uint8_t t, const PageWriteFields& fields,
                std::uint8_t (&page)[4096], UpdateStatus& status, ProgressSink& progress);

 private:
  Transport& transport_;
  ScsiRequest testUnitReady_, inquiry_, diagnostic_, mechanism_, statusQuery_, memoryRead_,
      maintenance_, preparation_, pageWrite_;
};

}  // namespace scsi
