/*
 * Names the command behind a CDB and holds the one table of command names and opcodes. Most
 * commands are told apart by the first byte alone; the two sharing BDh are settled by
 * isMechanismStatus before commandOf searches the table, which would otherwise stop at the first
 * BDh row for both.
 */
#include "tools/fault-matrix/commands.h"

namespace fault_matrix {

const std::vector<DriveCommand>& driveCommands() {
  static const std::vector<DriveCommand> commands = {
      {"test_unit_ready", 0x00, false},   {"inquiry", 0x12, true},
      {"send_diagnostic", 0x1D, false},   {"prevent_allow", 0x1E, false},
      {"mechanism_status", 0xBD, true},   {"status_query", 0xCB, false},
      {"memory_read", 0xBC, true},        {"maintenance", 0xFE, false},
      {"download_preparation", 0xBD, false}, {"page_write", 0xF0, false},
  };
  return commands;
}

std::optional<std::uint8_t> opcodeOf(std::string_view name) {
  for (const DriveCommand& c : driveCommands()) {
    if (c.name == name) return c.opcode;
  }
  return std::nullopt;
}

// Seven bytes are needed because byte 6 is read. Byte 1 is not looked at.
bool isMechanismStatus(const Bytes& cdb) {
  if (cdb.size() < 7 || cdb[0] != 0xBD) return false;
  for (std::size_t i = 2; i <= 6; ++i) {
    if (cdb[i] != 0) return false;
  }
  return true;
}

// Takes any other BDh CDB, including one shorter than seven bytes.
bool isPreparation(const Bytes& cdb) { return !cdb.empty() && cdb[0] == 0xBD && !isMechanismStatus(cdb); }
bool isPageWrite(const Bytes& cdb) { return !cdb.empty() && cdb[0] == 0xF0; }
bool isDownload(const Bytes& cdb) { return isPageWrite(cdb) || isPreparation(cdb); }

// Bytes 2-5 hold the address, highest byte first: 00 04 FF C8 is 4FFC8h.
bool isRevisionRead(const Bytes& cdb) {
  return cdb.size() >= 6 && cdb[0] == 0xBC && cdb[2] == 0x00 && cdb[3] == 0x04 && cdb[4] == 0xFF &&
         cdb[5] == 0xC8;
}

bool isDownloadStateRead(const Bytes& cdb) {
  return cdb.size() >= 6 && cdb[0] == 0xBC && cdb[2] == 0 && cdb[3] == 0 && cdb[4] == 0 &&
         (cdb[5] == 0x90 || cdb[5] == 0x91);
}

bool isTrayQuery(const Bytes& cdb) { return !cdb.empty() && (cdb[0] == 0xCB || isMechanismStatus(cdb)); }

std::string_view commandOf(const Bytes& cdb) {
  if (cdb.empty()) return "?";
  if (cdb[0] == 0xBD) return isMechanismStatus(cdb) ? "mechanism_status" : "download_preparation";
  for (const DriveCommand& c : driveCommands()) {
    if (c.opcode == cdb[0]) return c.name;
  }
  return "?";
}

}  // namespace fault_matrix
