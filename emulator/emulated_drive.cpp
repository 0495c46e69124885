#include "emulator/emulated_drive.h"

#include <algorithm>
#include <cstdio>

#include "emulator/opcodes.h"
#include "emulator/sense.h"

namespace emulator {
namespace {

constexpr std::uint32_t kFirmwareBase = 0x40000;  // the firmware as drive memory
constexpr std::uint32_t kStateAddress512K = 0x90;
constexpr std::uint32_t kStateAddress256K = 0x91;
constexpr std::uint8_t kErased = 0xFF;

// Byte 0 of the download state.
constexpr std::uint8_t kStateComplete = 0;
constexpr std::uint8_t kStateIncomplete = 1;
constexpr std::uint8_t kStateNone = 2;

constexpr std::size_t kInquiryLength = 36;
constexpr std::size_t kMechanismHeaderLength = 8;
constexpr std::uint8_t kDoorOpenBit = 0x10;

std::string hex2(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", b);
  return text;
}

// Any target status or sense code set in the fault counts as a rejection, while a request status
// of kStatusDone alone does not: the command then runs normally.
bool rejects(const Outcome& o) {
  return (o.requestStatus && *o.requestStatus != scsi::kStatusDone) || o.targetStatus || o.asc;
}

Reply rejection(const Outcome& o) {
  Reply r;
  // A sense code alone is enough for a check condition; its key comes from the fault or, failing
  // that, from the code. An explicit target status is applied afterwards and wins.
  const bool check = o.asc || (o.targetStatus && *o.targetStatus == scsi::kTargetCheckCondition);
  if (check) {
    const std::uint8_t asc = o.asc.value_or(0);
    r = checkCondition(asc, o.senseKey.value_or(senseKeyFor(asc)));
  }
  if (o.targetStatus) r.targetStatus = *o.targetStatus;
  r.requestStatus = o.requestStatus.value_or(scsi::kStatusError);
  return r;
}

}  // namespace

// 128 pages of 4096 bytes make 524288 bytes, 512 KiB; any other kind takes 64 pages, 256 KiB.
int pagesOf(ImageKind kind) { return kind == ImageKind::Image512K ? 128 : 64; }

// The parameter is moved into config_ first, so the later members must read config_ and config_
// must stay declared before them. The firmware starts erased except for the revision at
// kVersionOffset.
EmulatedDrive::EmulatedDrive(DriveConfig config, ViolationSink violation)
    : config_(std::move(config)),
      violation_(std::move(violation)),
      vendor_(config_.vendor),
      product_(config_.product),
      firmware_(static_cast<std::size_t>(pagesOf(config_.kind)) * kPageBytes, kErased),
      download_(pagesOf(config_.kind)) {
  std::copy(config_.revision.begin(), config_.revision.end(), firmware_.begin() + kVersionOffset);
}

std::array<std::uint8_t, 4> EmulatedDrive::revision() const {
  std::array<std::uint8_t, 4> r{};
  std::copy_n(firmware_.begin() + kVersionOffset, 4, r.begin());
  return r;
}

void EmulatedDrive::setPresent(bool present) {
  config_.present = present;
  if (present) vanished_ = false;
}

void EmulatedDrive::setRevision(const std::array<std::uint8_t, 4>& revision) {
  std::copy(revision.begin(), revision.end(), firmware_.begin() + kVersionOffset);
}

std::uint32_t EmulatedDrive::occurrences(std::uint8_t opcode) const {
  auto it = occurrences_.find(opcode);
  return it == occurrences_.end() ? 0 : it->second;
}

void EmulatedDrive::violation(const std::string& text) const {
  if (violation_) violation_(text);
}

// The first matching rule wins, and occurrence 0 matches each time. With a rule for occurrence 2
// listed before one for 0, the second command gets the former and the others the latter; reversed,
// the former would never apply.
const FaultRule* EmulatedDrive::matchingFault(std::uint8_t opcode, std::uint32_t occurrence) const {
  for (const FaultRule& rule : config_.faults) {
    if (rule.opcode == opcode && (rule.occurrence == 0 || rule.occurrence == occurrence)) return &rule;
  }
  return nullptr;
}

Reply EmulatedDrive::execute(const Command& command) {
  const std::uint8_t opcode = command.cdb[0];
  const std::uint32_t occurrence = ++occurrences_[opcode];
  if (vanished_) return noDevice();

  const FaultRule* fault = matchingFault(opcode, occurrence);
  Reply reply;
  if (fault && fault->outcome.neverCompletes) {
    reply.neverCompletes = true;
  } else if (fault && rejects(fault->outcome)) {
    reply = rejection(fault->outcome);
  } else if (fault && fault->outcome.requestStatus) {
    // A staged "done" wins over the drive's own refusal: the command acts and ends well; strict mode
    // still reports the breach.
    stagedDone_ = true;
    reply = actNormally(command);
    stagedDone_ = false;
    reply.requestStatus = *fault->outcome.requestStatus;
    reply.targetStatus = reply.senseKey = reply.asc = reply.ascq = 0;
  } else {
    reply = actNormally(command);
  }
  reply.latencyMs = config_.latencyMs;
  if (fault) {
    const Outcome& o = fault->outcome;
    if (o.data) reply.data = *o.data;
    if (o.delayMs) reply.latencyMs = *o.delayMs;
    if (o.received && reply.data.size() > *o.received) reply.data.resize(*o.received);
    reply.failNextSignals = o.failNextSignals;
    if (o.vanishAfter) vanished_ = true;
    if (o.atOnce) reply.atOnce = true;
    reply.signal = o.signal;
  }
  if (config_.finishBeforeReturn) reply.atOnce = true;
  if (reply.neverCompletes) reply.atOnce = false;
  return reply;
}

bool EmulatedDrive::vendorSpecific(const Command& command) const {
  switch (command.cdb[0]) {
    case op::kStatusQuery:
    case op::kMemoryRead:
    case op::kMaintenance:
    case op::kPageWrite:
      return true;
    default:
      return op::isDownloadPreparation(command.cdb, command.cdbLength);
  }
}

Reply EmulatedDrive::actNormally(const Command& command) {
  const std::uint8_t opcode = command.cdb[0];
  if (config_.foreign && vendorSpecific(command)) {
    violation("vendor-specific command " + hex2(opcode) + " sent to a drive of another model");
    return checkCondition(kAscInvalidOpcode, kKeyIllegalRequest);
  }
  switch (opcode) {
    case op::kTestUnitReady:
      return testUnitReady();
    case op::kInquiry:
      return inquiry(command);
    case op::kSendDiagnostic:
      if (config_.kind == ImageKind::Image512K) violation("self-test sent to a 512 KiB drive");
      return {};
    case op::kPreventAllow:
      return {};
    case op::kMechanismStatus:
      return op::isDownloadPreparation(command.cdb, command.cdbLength) ? downloadPreparation(command)
                                                                         : mechanismStatus(command);
    case op::kStatusQuery:
      return statusQuery();
    case op::kMemoryRead:
      return memoryRead(command);
    case op::kMaintenance:
      return maintenanceSwitch(command);
    case op::kPageWrite:
      return pageWrite(command);
    default:
      violation("command " + hex2(opcode) + " is not one of the drive's commands");
      return checkCondition(kAscInvalidOpcode, kKeyIllegalRequest);
  }
}

Reply EmulatedDrive::testUnitReady() const {
  // The tray comes first: an open tray answers 02h whether or not a medium is set, and 01h means
  // closed and empty.
  if (config_.trayOpen) return checkCondition(kAscMediumNotPresent, kKeyNotReady, 0x02);
  if (!config_.medium) return checkCondition(kAscMediumNotPresent, kKeyNotReady, 0x01);
  return {};
}

Reply EmulatedDrive::inquiry(const Command& command) const {
  std::vector<std::uint8_t> data(kInquiryLength, 0);
  data[0] = 0x05;  // CD-ROM device
  data[1] = 0x80;  // removable medium
  data[2] = 0x02;
  data[3] = 0x02;
  // The number of bytes after byte 4: 36 - 5 = 31. It stays 31 even when a short allocation length
  // cuts the data below.
  data[4] = static_cast<std::uint8_t>(kInquiryLength - 5);
  std::copy(vendor_.begin(), vendor_.end(), data.begin() + 8);
  std::copy(product_.begin(), product_.end(), data.begin() + 16);
  const auto rev = revision();
  std::copy(rev.begin(), rev.end(), data.begin() + 32);
  const std::size_t allocation = static_cast<std::size_t>(command.cdb[3]) << 8 | command.cdb[4];
  data.resize(std::min(allocation, kInquiryLength));
  Reply r;
  r.data = std::move(data);
  return r;
}

Reply EmulatedDrive::mechanismStatus(const Command& command) const {
  std::vector<std::uint8_t> header(kMechanismHeaderLength, 0);
  if (config_.trayOpen) header[1] = kDoorOpenBit;
  const std::size_t allocation = static_cast<std::size_t>(command.cdb[8]) << 8 | command.cdb[9];
  header.resize(std::min(allocation, kMechanismHeaderLength));
  Reply r;
  r.data = std::move(header);
  return r;
}

Reply EmulatedDrive::statusQuery() const {
  if (config_.trayOpen) return checkCondition(kAscTrayOpen, kKeyNotReady);
  return {};
}

Reply EmulatedDrive::memoryRead(const Command& command) {
  const std::uint8_t* c = command.cdb;
  const std::uint32_t address = static_cast<std::uint32_t>(c[2]) << 24 | static_cast<std::uint32_t>(c[3]) << 16 |
                                static_cast<std::uint32_t>(c[4]) << 8 | c[5];
  const std::uint32_t count = static_cast<std::uint32_t>(c[6]) << 8 | c[7];
  const bool big = config_.kind == ImageKind::Image512K;
  if (big && !maintenance_) {
    violation("memory read outside the maintenance switch on a 512 KiB drive");
    if (!stagedDone_) return checkCondition(kAscSequenceError, kKeyIllegalRequest);
  }
  if (count != command.length) {
    violation("memory read of " + std::to_string(count) + " bytes into a buffer of " + std::to_string(command.length));
  }
  const std::uint32_t stateAddress = big ? kStateAddress512K : kStateAddress256K;
  const std::uint32_t otherAddress = big ? kStateAddress256K : kStateAddress512K;
  if (address == otherAddress) {
    violation("download state read at " + hex2(static_cast<std::uint8_t>(otherAddress)) +
              " from a drive that keeps it at " + hex2(static_cast<std::uint8_t>(stateAddress)));
  }
  std::uint8_t state = kStateNone;
  if (download_.started()) state = kStateIncomplete;
  if (downloadComplete_) state = kStateComplete;
  Reply r;
  r.data.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t a = address + i;
    std::uint8_t b = kErased;
    if (a >= kFirmwareBase && a - kFirmwareBase < firmware_.size()) {
      b = firmware_[a - kFirmwareBase];
    } else if (a == stateAddress) {
      b = state;
    } else if (a == stateAddress + 1) {
      b = static_cast<std::uint8_t>(download_.pagesReceived());
    }
    r.data[i] = b;
  }
  return r;
}

Reply EmulatedDrive::maintenanceSwitch(const Command& command) {
  if (config_.kind != ImageKind::Image512K) violation("maintenance switch sent to a 256 KiB drive");
  if (command.cdb[1] > 1) return checkCondition(kAscInvalidField, kKeyIllegalRequest);
  maintenance_ = command.cdb[1] == 1;
  return {};
}

Reply EmulatedDrive::downloadPreparation(const Command& command) {
  if (config_.kind != ImageKind::Image256KPrep) {
    violation("download preparation sent to a drive that takes none");
    return {};
  }
  // Without a configured key any key is accepted; with one, as many CDB bytes as the key has are
  // compared, from byte 2.
  if (config_.preparationKey && !std::equal(config_.preparationKey->begin(), config_.preparationKey->end(), command.cdb + 2)) {
    violation("download preparation with another key than the drive's");
    return checkCondition(kAscInvalidField, kKeyIllegalRequest);
  }
  prepared_ = true;
  return {};
}

Reply EmulatedDrive::pageWrite(const Command& command) {
  const std::uint8_t* c = command.cdb;
  const int page = c[4];
  if (command.dataOut == nullptr || command.length != kPageBytes) {
    violation("page write of page " + std::to_string(page) + " with " + std::to_string(command.length) +
              " bytes of data, not 4096");
    return checkCondition(kAscInvalidField, kKeyIllegalRequest);
  }
  if (page >= download_.pages()) {
    violation("page write of page " + std::to_string(page) + " to a drive that takes " +
              std::to_string(download_.pages()) + " pages");
    return checkCondition(kAscInvalidField, kKeyIllegalRequest);
  }
  if (config_.kind == ImageKind::Image256KPrep && page == 0 && !prepared_) {
    violation("page write of page 0 without a download preparation");
    if (!stagedDone_) return checkCondition(kAscSequenceError, kKeyIllegalRequest);
  }
  const auto checksum = static_cast<std::uint16_t>(c[6] | c[7] << 8);
  const std::array<std::uint8_t, 4> version = {c[8], c[9], c[10], c[11]};
  if (page == 0) downloadComplete_ = false;
  const std::string complaint = download_.receive(page, command.dataOut, checksum, version);
  if (!complaint.empty()) violation(complaint);

  if (page == download_.pages() - 1) {
    prepared_ = false;
    const std::string verdict = download_.verdict();
    if (!verdict.empty()) {
      violation(verdict);
    } else if (config_.incompleteDownloads < 0 || agreeingDownloads_++ < config_.incompleteDownloads) {
      // The drive keeps reporting the download as not complete.
    } else {
      takeEffect();
    }
  }
  if (config_.vanishAfterPage && *config_.vanishAfterPage == page) vanished_ = true;
  return {};
}

void EmulatedDrive::takeEffect() {
  // The whole image is copied first, version bytes included, because a configured revision must
  // overwrite the downloaded one. Vendor and product are kept outside the firmware and change here
  // only when configured.
  firmware_ = download_.flash();
  if (config_.postUpdateRevision) {
    std::copy(config_.postUpdateRevision->begin(), config_.postUpdateRevision->end(),
              firmware_.begin() + kVersionOffset);
  }
  if (config_.postUpdateVendor) vendor_ = *config_.postUpdateVendor;
  if (config_.postUpdateProduct) product_ = *config_.postUpdateProduct;
  downloadComplete_ = true;
  ++updates_;
}

}  // namespace emulator
