// The drive command set. Every form is one row of the table below; the functions only fill the
// argument bytes into a copy of the row's CDB and pick the result form.
#include "scsi/commands.h"

#include <array>

#include "image/drive_kind.h"

namespace scsi {
namespace {

using Cdb = std::array<std::uint8_t, 12>;

// A row holds what is constant about a command form. Its cdb may be shorter than 12 bytes:
// aggregate initialisation zeroes the rest, and cdbLength says how many bytes count.
struct CommandForm {
  Cdb cdb;
  std::uint8_t cdbLength;
  Direction direction;
  std::uint32_t length;
  std::uint32_t timeoutMs;
  bool clearsStatus;  // transfer forms that set UpdateStatus to 0 before anything else
};

constexpr auto& kPreparationKey = kDownloadPreparationKey;

constexpr std::uint8_t kOpMechanismStatus = 0xBD;
constexpr std::uint8_t kOpDownloadPreparation = 0xBD;  // same opcode, another form
constexpr std::uint8_t kOpMemoryRead = 0xBC;
constexpr std::uint8_t kOpPageWrite = 0xF0;
constexpr std::uint8_t kDownloadStateKind512K = 0x90;
constexpr std::uint8_t kDownloadStateOtherKinds = 0x91;
constexpr std::uint8_t kDoorOpenBit = 0x10;
// Must stay equal to the size of the page array pageWrite takes, since the transport gets the
// length from the row and not from the array.
constexpr std::uint32_t kPageLength = 4096;
// Also stands as 0x08 in byte 9 of both mechanism status CDBs; the two have to change together.
constexpr std::uint8_t kMechanismHeaderLength = 8;

// clang-format off
constexpr CommandForm kTestUnitReadyMain    {{0x00, 0, 0, 0, 0, 0}, 6, Direction::None, 0, 1000, false};
// Differs from the main row only in the longer time-out and in clearing UpdateStatus.
constexpr CommandForm kTestUnitReadyTransfer{{0x00, 0, 0, 0, 0, 0}, 6, Direction::None, 0, 5000, true};
// Byte 4 is the allocation length: 0x20 is 32, the same as the row's length and the caller's
// buffer.
constexpr CommandForm kInquiryMain          {{0x12, 0, 0, 0, 0x20, 0}, 6, Direction::In, 32, 1000, false};
constexpr CommandForm kInquiryTransfer      {{0x12, 0, 0, 0, 0x20, 0}, 6, Direction::In, 32, 5000, true};
// 0x04 in byte 1 is the SelfTest bit, so the drive runs its default self-test and no parameter
// data are sent.
constexpr CommandForm kSendDiagnostic       {{0x1D, 0x04, 0, 0, 0, 0}, 6, Direction::None, 0, 5000, true};
constexpr CommandForm kPreventAllowMain     {{0x1E, 0, 0, 0, 0, 0}, 6, Direction::None, 0, 1000, false};
constexpr CommandForm kMechanismStatusMain  {{kOpMechanismStatus, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0}, 12,
                                             Direction::In, kMechanismHeaderLength, 2000, false};
// Does not clear UpdateStatus, unlike most transfer rows, so asking for the door state leaves an
// earlier update code standing.
constexpr CommandForm kMechanismStatusTransfer{{kOpMechanismStatus, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0}, 12,
                                             Direction::In, kMechanismHeaderLength, 2000, false};
// Marked as data-in but with length 0 and no buffer: the answer is taken from the sense code
// alone.
constexpr CommandForm kStatusQueryMain      {{0xCB, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10, Direction::In, 0, 2000, false};
constexpr CommandForm kStatusQueryTransfer  {{0xCB, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10, Direction::In, 0, 2000, true};
// Bytes 2-5 hold the address high byte first, 00 04 FF C8, which is kRevisionAddress; bytes 6-7
// hold the count, 4. Neither is derived from the constant, so a new address must be entered in
// both places.
constexpr CommandForm kMemoryReadMain       {{kOpMemoryRead, 0, 0x00, 0x04, 0xFF, 0xC8, 0x00, 0x04, 0, 0, 0, 0}, 12,
                                             Direction::In, 4, 1000, false};
// Same layout as the main row, with address 91h and count 2; memoryRead overwrites byte 5 with the
// address that fits the drive kind.
constexpr CommandForm kMemoryReadTransfer   {{kOpMemoryRead, 0, 0x00, 0x00, 0x00, kDownloadStateOtherKinds, 0x00, 0x02,
                                              0, 0, 0, 0}, 12, Direction::In, 2, 5000, true};
// Bytes 0 and 1 are overwritten on each call by maintenanceResult, so the opcode here is only a
// default.
constexpr CommandForm kMaintenanceMain      {{kMaintenanceOpcode, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 12,
                                             Direction::None, 0, 1000, false};
constexpr CommandForm kMaintenanceTransfer  {{kMaintenanceOpcode, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 12,
                                             Direction::None, 0, 5000, false};
constexpr CommandForm kDownloadPreparation  {{kOpDownloadPreparation, 0, kPreparationKey[0], kPreparationKey[1],
                                              kPreparationKey[2], kPreparationKey[3], kPreparationKey[4],
                                              0, 0, 0, 0, 0}, 12, Direction::None, 0, 2000, true};
// Bytes 2-11 are filled by pageWrite, which also replaces the time-out with the one pageWait
// picks.
constexpr CommandForm kPageWrite            {{kOpPageWrite, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 12,
                                             Direction::Out, kPageLength, 2000, true};
// clang-format on

// How long a page write may take and how far the progress bar moves after its wait. The last page
// makes the drive program its flash, which takes far longer; a 'V' image has twice the pages, so
// only every second one steps the bar.
struct PageWait {
  std::uint32_t timeoutMs;
  int progressSteps;
};

constexpr std::uint8_t kTwoStepImage = 0x56;  // 'V'
// Page numbers count from 0: 7Fh is the last of 128 pages (512 KiB), 3Fh the last of 64 (256 KiB).
constexpr std::uint8_t kLastPageTwoStep = 0x7F;
constexpr std::uint8_t kLastPageOneStep = 0x3F;
// With each page sent once, both sizes move the bar equally far: 63 single steps before the last
// page (pages 0-62, or the odd pages 1-125 of a 'V' image) plus 32 make 95.
constexpr PageWait kLastPageWait{50000, 32};
constexpr PageWait kOddPageWait{2000, 1};
constexpr PageWait kEvenPageWait{2000, 0};

// The last page is tested before parity, because 7Fh is odd and would otherwise get the short
// wait. Images other than 'V' step the bar on every page, so they use the odd-page wait
// throughout.
PageWait pageWait(std::uint8_t p2, std::uint8_t page) {
  if (p2 == kTwoStepImage) {
    if (page == kLastPageTwoStep) return kLastPageWait;
    return (page & 1) != 0 ? kOddPageWait : kEvenPageWait;
  }
  return page == kLastPageOneStep ? kLastPageWait : kOddPageWait;
}

// One execution of a form. It works on its own copy of the CDB, so a caller can fill in argument
// bytes while the table row stays constant for the next call.
struct Run {
  const CommandForm& form;
  Cdb cdb;
  std::uint8_t* buffer = nullptr;
  UpdateStatus* status = nullptr;
  ProgressSink* progress = nullptr;
  int progressSteps = 0;
  std::uint32_t timeoutMs = 0;

  // A status is kept only if the row clears it; for other rows the transport receives null and has
  // nothing to reset.
  Run(const CommandForm& f, UpdateStatus* s = nullptr) : form(f), cdb(f.cdb), timeoutMs(f.timeoutMs) {
    if (f.clearsStatus) status = s;
  }

  // The spec points into this object's cdb, so the Run must live until execute returns. The
  // unnamed Runs used below do, as a temporary lasts to the end of its full expression.
  Execution on(Transport& transport, ScsiRequest& r, std::uint8_t a, std::uint8_t t) const {
    CommandSpec cmd;
    cmd.cdb = cdb.data();
    cmd.cdbLength = form.cdbLength;
    cmd.direction = form.direction;
    cmd.buffer = buffer;
    // Without a buffer the length is forced to 0, whatever the row says, so no transfer is
    // announced without memory behind it.
    cmd.length = buffer != nullptr ? form.length : 0;
    cmd.timeoutMs = timeoutMs;
    cmd.clearStatus = status;
    cmd.progress = progress;
    cmd.progressSteps = progressSteps;
    return transport.execute(r, a, t, cmd);
  }
};

// The sense-code form with the door rule: a completed request reports the door-open bit of the
// header as 68, the same value a CHECK CONDITION with ASC 44h gives.
int mechanismResult(Transport& transport, ScsiRequest& r, std::uint8_t a, std::uint8_t t,
                    const CommandForm& form) {
  std::uint8_t header[kMechanismHeaderLength] = {};
  Run run(form);
  run.buffer = header;
  const Execution e = run.on(transport, r, a, t);
  // The header is read only after success. For example, header[1] = 10h gives 68 and 00h gives 0;
  // a failed request is judged by its sense code instead.
  if (Transport::successFlag(r, e) == 1) return (header[1] & kDoorOpenBit) != 0 ? kAscTrayOpen : 0;
  return Transport::senseCode(r, e);
}

// The caller chooses the opcode itself: op replaces byte 0 and on goes into byte 1, both
// unchecked.
int maintenanceResult(Transport& transport, ScsiRequest& r, std::uint8_t a, std::uint8_t t,
                      const CommandForm& form, std::uint8_t op, std::uint8_t on) {
  Run run(form);
  run.cdb[0] = op;
  run.cdb[1] = on;
  return Transport::senseCode(r, run.on(transport, r, a, t));
}

}  // namespace

// ---- main forms ----

int MainCommands::testUnitReady(std::uint8_t a, std::uint8_t t) {
  // The same record goes to the execution and to senseCode, which judges what that execution left
  // in it.
  return Transport::senseCode(testUnitReady_, Run(kTestUnitReadyMain).on(transport_, testUnitReady_, a, t));
}

// Returns a success flag, where 1 is good. Don't test it like the sense-code methods, where a good
// result is 0.
int MainCommands::inquiry(std::uint8_t a, std::uint8_t t, std::uint8_t (&buffer)[32]) {
  Run run(kInquiryMain);
  run.buffer = buffer;
  return Transport::successFlag(inquiry_, run.on(transport_, inquiry_, a, t));
}

int MainCommands::preventAllowMediumRemoval(std::uint8_t a, std::uint8_t t, std::uint8_t prevent) {
  Run run(kPreventAllowMain);
  // Byte 4 carries the prevent bit: 1 locks the medium in, 0 releases it.
  run.cdb[4] = prevent;
  return Transport::senseCode(prevent_, run.on(transport_, prevent_, a, t));
}

int MainCommands::mechanismStatus(std::uint8_t a, std::uint8_t t) {
  return mechanismResult(transport_, mechanism_, a, t, kMechanismStatusMain);
}

int MainCommands::statusQuery(std::uint8_t a, std::uint8_t t) {
  return Transport::senseCode(statusQuery_, Run(kStatusQueryMain).on(transport_, statusQuery_, a, t));
}

int MainCommands::memoryRead(std::uint8_t a, std::uint8_t t, std::uint8_t (&buffer)[4]) {
  Run run(kMemoryReadMain);
  run.buffer = buffer;
  return Transport::successFlag(memoryRead_, run.on(transport_, memoryRead_, a, t));
}

int MainCommands::maintenanceSwitch(std::uint8_t a, std::uint8_t t, std::uint8_t op, std::uint8_t on) {
  return maintenanceResult(transport_, maintenance_, a, t, kMaintenanceMain, op, on);
}

// ---- transfer forms ----

int TransferCommands::testUnitReady(std::uint8_t a, std::uint8_t t, UpdateStatus& status) {
  const Execution e = Run(kTestUnitReadyTransfer, &status).on(transport_, testUnitReady_, a, t);
  return Transport::senseCode(testUnitReady_, e);
}

int TransferCommands::inquiry(std::uint8_t a, std::uint8_t t, std::uint8_t (&buffer)[32],
                              UpdateStatus& status) {
  Run run(kInquiryTransfer, &status);
  run.buffer = buffer;
  return Transport::successFlag(inquiry_, run.on(transport_, inquiry_, a, t));
}

int TransferCommands::sendDiagnostic(std::uint8_t a, std::uint8_t t, UpdateStatus& status) {
  return Transport::successFlag(diagnostic_, Run(kSendDiagnostic, &status).on(transport_, diagnostic_, a, t));
}

int TransferCommands::mechanismStatus(std::uint8_t a, std::uint8_t t) {
  return mechanismResult(transport_, mechanism_, a, t, kMechanismStatusTransfer);
}

int TransferCommands::statusQuery(std::uint8_t a, std::uint8_t t, UpdateStatus& status) {
  const Execution e = Run(kStatusQueryTransfer, &status).on(transport_, statusQuery_, a, t);
  return Transport::senseCode(statusQuery_, e);
}

int TransferCommands::memoryRead(std::uint8_t a, std::uint8_t t, std::uint8_t kind,
                                 std::uint8_t (&buffer)[2], UpdateStatus& status) {
  Run run(kMemoryReadTransfer, &status);
  // Kind 254 reads from 90h, every other kind from 91h; an unknown kind is not rejected.
  run.cdb[5] = kind == image::kKind512K ? kDownloadStateKind512K : kDownloadStateOtherKinds;
  run.buffer = buffer;
  const Execution e = run.on(transport_, memoryRead_, a, t);
  // Its own failure code is the request status itself: 0 after a time-out, 4, 82h, ...; a download
  // state cut short counts as completed with error (4), never as the zeros of the cleared buffer.
  return Transport::successFlagWithStatus(memoryRead_, e, status, Transport::judgedStatus(memoryRead_, e),
                                          kUpdateNoEvent);
}

int TransferCommands::maintenanceSwitch(std::uint8_t a, std::uint8_t t, std::uint8_t op, std::uint8_t on) {
  return maintenanceResult(transport_, maintenance_, a, t, kMaintenanceTransfer, op, on);
}

int TransferCommands::downloadPreparation(std::uint8_t a, std::uint8_t t, UpdateStatus& status) {
  const Execution e = Run(kDownloadPreparation, &status).on(transport_, preparation_, a, t);
  // Passes 85 as the failure code of this step and 170 for the no-event case, so the status tells
  // which step of the update failed.
  return Transport::successFlagWithStatus(preparation_, e, status, kUpdatePrepFailed, kUpdateNoEvent);
}

int TransferCommands::pageWrite(std::uint8_t a, std::uint8_t t, const PageWriteFields& fields,
                                std::uint8_t (&page)[4096], UpdateStatus& status, ProgressSink& progress) {
  Run run(kPageWrite, &status);
  // The CDB order is p1, p2, page, p0, not the order in which the struct declares them.
  run.cdb[2] = fields.p1;
  run.cdb[3] = fields.p2;
  run.cdb[4] = fields.page;
  run.cdb[5] = fields.p0;
  // Low byte first, unlike the addresses of the memory reads: checksum 1234h gives 34h in byte 6
  // and 12h in byte 7.
  run.cdb[6] = static_cast<std::uint8_t>(fields.checksum & 0xFF);
  run.cdb[7] = static_cast<std::uint8_t>(fields.checksum >> 8);
  // Four version bytes fill bytes 8-11, exactly to the end of the 12-byte CDB; a longer version
  // would write past it.
  for (std::size_t i = 0; i < fields.version.size(); ++i) run.cdb[8 + i] = fields.version[i];
  // For example, p2 = 56h with page 7Fh waits up to 50000 ms and moves the bar 32 steps, while
  // page 7Eh gets 2000 ms and none.
  const PageWait wait = pageWait(fields.p2, fields.page);
  run.timeoutMs = wait.timeoutMs;
  run.progress = &progress;
  run.progressSteps = wait.progressSteps;
  run.buffer = page;
  const Execution e = run.on(transport_, pageWrite_, a, t);
  return Transport::successFlagWithStatus(pageWrite_, e, status, kUpdatePageFailed, kUpdateNoEvent);
}

}  // namespace scsi
