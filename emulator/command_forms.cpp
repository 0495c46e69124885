/*
 * Checks a request's envelope before its meaning: request kind, logical unit, CDB length and
 * notification flag first, then length and direction against a table keyed by opcode. The first
 * mismatch ends the check, so a request with several faults reports one.
 */
#include "emulator/command_forms.h"

#include <cstdio>

#include "emulator/opcodes.h"

namespace emulator {
namespace {

enum class Dir { None, In, Out };

struct Form {
  std::uint8_t opcode;
  std::uint8_t cdbLength;
  Dir direction;
};

// MECHANISM STATUS here; the download preparation (same opcode) is told apart by its key.
constexpr Form kForms[] = {
    {op::kTestUnitReady, 6, Dir::None},   {op::kInquiry, 6, Dir::In},
    {op::kSendDiagnostic, 6, Dir::None},  {op::kPreventAllow, 6, Dir::None},
    {op::kMechanismStatus, 12, Dir::In},  {op::kStatusQuery, 10, Dir::In},
    {op::kMemoryRead, 12, Dir::In},       {op::kMaintenance, 12, Dir::None},
    {op::kPageWrite, 12, Dir::Out},
};

// Data-in wins if both direction flags are set.
Dir directionOf(std::uint8_t flags) {
  if (flags & scsi::kFlagDataIn) return Dir::In;
  if (flags & scsi::kFlagDataOut) return Dir::Out;
  return Dir::None;
}

const char* nameOf(Dir d) {
  switch (d) {
    case Dir::In:
      return "in";
    case Dir::Out:
      return "out";
    case Dir::None:
      break;
  }
  return "none";
}

// Patterns may use fewer than three values, as printf ignores surplus arguments; text beyond 159
// characters is cut.
std::string format(const char* pattern, unsigned a, unsigned b, unsigned c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

}  // namespace

std::string formComplaint(const scsi::ScsiRequest& r) {
  if (r.command != scsi::kCommandExecute) return format("request kind %u is not a command execution", r.command, 0);
  if (r.lun != 0) return format("command %02Xh sent to logical unit %u", r.cdb[0], r.lun);
  if (r.cdbLength == 0 || r.cdbLength > sizeof r.cdb) return format("CDB length %u", r.cdbLength, 0);
  if ((r.flags & scsi::kFlagNotify) == 0) return format("command %02Xh sent without the notification flag", r.cdb[0], 0);
  const std::uint8_t opcode = r.cdb[0];
  for (const Form& f : kForms) {
    if (f.opcode != opcode) continue;
    // For example, INQUIRY in a 10-byte CDB yields "command 12h sent with a CDB of 10 bytes, not
    // 6".
    if (r.cdbLength != f.cdbLength)
      return format("command %02Xh sent with a CDB of %u bytes, not %u", opcode, r.cdbLength, f.cdbLength);
    Dir expected = f.direction;
    // The table lists the shared opcode as data-in, but the preparation moves no data; without
    // this override each correct one would draw a complaint.
    if (op::isDownloadPreparation(r.cdb, r.cdbLength)) expected = Dir::None;
    const Dir actual = directionOf(r.flags);
    if (actual != expected) {
      return "command " + format("%02Xh", opcode, 0) + " sent with direction " + nameOf(actual) + ", not " +
             nameOf(expected);
    }
    return {};
  }
  // An opcode outside the table has no form to compare with, so it passes here.
  return {};
}

}  // namespace emulator
