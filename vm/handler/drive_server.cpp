/*
 * Turns each command a target receives into an Answer, by one of two paths. Before serving starts,
 * replies are built here and the drive model is asked only for its identity strings. Afterwards a
 * command must pass the family check; it is then rebuilt at the table's length, executed by the
 * drive model, and the reply is translated into status, sense and data. The opcode in byte 0
 * steers both paths, so an empty CDB is refused before either.
 */
#include "vm/handler/drive_server.h"

#include <algorithm>
#include <cstring>

#include "emulator/opcodes.h"

namespace vm {
namespace {

constexpr std::uint8_t kKeyIllegalRequest = 0x05;
constexpr std::uint8_t kAscInvalidOpcode = 0x20;
constexpr std::uint8_t kAscInvalidField = 0x24;
constexpr std::uint8_t kAscLunNotSupported = 0x25;

enum class Dir { None, In, Out };

struct Form {
  std::uint8_t opcode;
  std::uint8_t cdbLength;  // as the program sends it
  Dir direction;
};

// The commands of the drive family; everything else is the kernel's or another program's.
constexpr Form kFamily[] = {
    {emulator::op::kTestUnitReady, 6, Dir::None},   {emulator::op::kInquiry, 6, Dir::In},
    {emulator::op::kSendDiagnostic, 6, Dir::None},  {emulator::op::kPreventAllow, 6, Dir::None},
    {emulator::op::kMechanismStatus, 12, Dir::In},  {emulator::op::kStatusQuery, 10, Dir::In},
    {emulator::op::kMemoryRead, 12, Dir::In},       {emulator::op::kMaintenance, 12, Dir::None},
    {emulator::op::kPageWrite, 12, Dir::Out},
};

// Null for an opcode outside the table. toDrive dereferences the result unchecked, relying on
// answer having passed the command through isFamilyCommand first.
const Form* familyForm(std::uint8_t opcode) {
  for (const Form& f : kFamily) {
    if (f.opcode == opcode) return &f;
  }
  return nullptr;
}

Answer illegal(std::uint8_t asc) {
  Answer a;
  a.status = kStatusCheckCondition;
  a.sense = fixedSense(kKeyIllegalRequest, asc, 0);
  return a;
}

}  // namespace

bool isFamilyCommand(const std::uint8_t* cdb, std::uint8_t cdbBytes) {
  if (cdbBytes == 0 || familyForm(cdb[0]) == nullptr) return false;
  return !(cdb[0] == emulator::op::kInquiry && cdbBytes > 1 && (cdb[1] & 0x01) != 0);
}

std::vector<std::uint8_t> fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
  std::vector<std::uint8_t> s(18, 0);
  s[0] = 0x70;
  s[2] = key;
  // Counts the bytes after this one: 18 - 8 = 10.
  s[7] = 10;  // additional length
  s[12] = asc;
  s[13] = ascq;
  return s;
}

std::vector<std::uint8_t> DriveServer::standardInquiry(std::size_t allocation) const {
  std::vector<std::uint8_t> d(36, 0);
  d[0] = 0x05;  // CD-ROM device
  d[1] = 0x80;  // removable medium
  d[2] = 0x02;  // SCSI-2: the kernel asks for no vital product data
  d[3] = 0x02;
  // 36 - 5 = 31 bytes follow this one. Set before the cut below, so a short allocation still
  // reports the full length.
  d[4] = static_cast<std::uint8_t>(d.size() - 5);
  std::copy(drive_.vendor().begin(), drive_.vendor().end(), d.begin() + 8);
  std::copy(drive_.product().begin(), drive_.product().end(), d.begin() + 16);
  // Kept in a local so that begin and end belong to the same object.
  const auto rev = drive_.revision();
  std::copy(rev.begin(), rev.end(), d.begin() + 32);
  d.resize(std::min(d.size(), allocation));
  return d;
}

Answer DriveServer::probe(const std::uint8_t* cdb, std::size_t transferLength) const {
  switch (cdb[0]) {
    case emulator::op::kTestUnitReady:
      return {};
    case emulator::op::kInquiry: {
      if (cdb[1] & 0x01) return illegal(kAscInvalidField);  // no vital product data pages
      Answer a;
      // The allocation length is big-endian in bytes 3 and 4: 0x00, 0x24 gives 36. The smaller of
      // it and the initiator's buffer limits the reply.
      a.data = standardInquiry(std::min<std::size_t>(transferLength, cdb[3] << 8 | cdb[4]));
      return a;
    }
    default:
      return illegal(kAscInvalidOpcode);
  }
}

Answer DriveServer::answer(const std::uint8_t* cdb, std::uint8_t cdbBytes, const std::vector<std::uint8_t>& dataOut,
                           std::size_t transferLength) {
  if (cdbBytes == 0) return illegal(kAscInvalidOpcode);
  if (!serving_) return probe(cdb, transferLength);
  if (!isFamilyCommand(cdb, cdbBytes)) {
    // A family opcode gets here only as an INQUIRY for vital product data: the opcode is known, so
    // the field is blamed.
    return illegal(familyForm(cdb[0]) != nullptr ? kAscInvalidField : kAscInvalidOpcode);
  }
  return toDrive(cdb, cdbBytes, dataOut, transferLength);
}

Answer DriveServer::toDrive(const std::uint8_t* cdb, std::uint8_t cdbBytes, const std::vector<std::uint8_t>& dataOut,
                            std::size_t transferLength) {
  const Form& form = *familyForm(cdb[0]);
  // Zeroed, so bytes the target stack dropped read as 0: a 10-byte CDB leaves bytes 10 and 11
  // empty.
  std::uint8_t full[16] = {};
  std::memcpy(full, cdb, std::min<std::size_t>(cdbBytes, sizeof full));
  // A page write that arrives with all 12 bytes keeps its own tail.
  if (form.opcode == emulator::op::kPageWrite && cdbBytes < 12 && versionTail_) {
    full[10] = (*versionTail_)[0];
    full[11] = (*versionTail_)[1];
  }
  Dir direction = form.direction;
  // This form moves no data, so it overrides the table's direction. It is tested on the rebuilt
  // CDB at its full length.
  if (emulator::op::isDownloadPreparation(full, form.cdbLength)) direction = Dir::None;

  emulator::Command command;
  command.cdb = full;
  command.cdbLength = form.cdbLength;
  command.flags = scsi::kFlagNotify;
  if (direction == Dir::In) command.flags |= scsi::kFlagDataIn;
  if (direction == Dir::Out) {
    command.flags |= scsi::kFlagDataOut;
    command.dataOut = dataOut.data();
  }
  command.length = static_cast<std::uint32_t>(transferLength);

  const emulator::Reply r = drive_.execute(command);
  Answer a;
  // Nothing waits here; the delay and the missing completion are passed on for the caller to act
  // on.
  a.neverCompletes = r.neverCompletes;
  a.delayMs = r.latencyMs;
  // A nonzero additional sense code counts as a check condition even when the target status does
  // not say so. Tested first, so the drive's own sense wins over the request status.
  if (r.targetStatus == scsi::kTargetCheckCondition || r.asc != 0) {
    a.status = kStatusCheckCondition;
    a.sense = fixedSense(r.senseKey, r.asc, r.ascq);
  } else if (r.requestStatus == scsi::kStatusNoDevice) {
    // The drive has gone; the unit stays on the bus, so the nearest a target can say is that it
    // holds no such logical unit.
    a.status = kStatusCheckCondition;
    a.sense = fixedSense(kKeyIllegalRequest, kAscLunNotSupported, 0);
  } else if (r.requestStatus != scsi::kStatusDone) {
    a.status = kStatusReservationConflict;
  } else {
    a.data = r.data;
    // Never hand back more than the initiator's buffer holds; a shorter reply stays short.
    if (a.data.size() > transferLength) a.data.resize(transferLength);
  }
  return a;
}

}  // namespace vm
