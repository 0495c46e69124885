#pragma once
// The ten drive commands by the names the scenarios use, and how a CDB in a transcript is told apart:
// MECHANISM STATUS and the download preparation share opcode BDh and differ in bytes 2-6.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fault_matrix {

struct DriveCommand {
  std::string_view name;  // as a scenario's fault names it
  std::uint8_t opcode;
  bool readsData;         // a data-in command with a buffer, so that a data fault means something
};

// In the order the matrix lists them.
const std::vector<DriveCommand>& driveCommands();
std::optional<std::uint8_t> opcodeOf(std::string_view name);

using Bytes = std::vector<std::uint8_t>;

// The name of the command a CDB belongs to ("?" for anything else).
std::string_view commandOf(const Bytes& cdb);

bool isPageWrite(const Bytes& cdb);
bool isPreparation(const Bytes& cdb);
bool isMechanismStatus(const Bytes& cdb);
bool isDownload(const Bytes& cdb);        // a page write or the download preparation
bool isRevisionRead(const Bytes& cdb);    // memory read of the 4 revision bytes at 4FFC8h
bool isDownloadStateRead(const Bytes& cdb);  // memory read of the download state at 90h or 91h
bool isTrayQuery(const Bytes& cdb);       // vendor status query or MECHANISM STATUS

}  // namespace fault_matrix
