#pragma once
// What reaches a served drive that the program did not send, by phase of the update: before the
// download (from the end of the kernel's scan to the download's first command, a page write or the
// download preparation), during it (up to its last vendor-specific command: the verification's
// revision read, or the maintenance switch after it) and after it. The program's commands are the
// family's forms. Every poll of the kernel's CD-ROM driver starts with GET EVENT STATUS NOTIFICATION,
// so no poll goes uncounted; a TEST UNIT READY or ALLOW MEDIUM REMOVAL of the kernel looks like the
// program's and is taken for one. Only the program sends vendor-specific commands, so they alone mark
// where the download ends.
#include <cstdint>
#include <string>

#include "emulator/opcodes.h"
#include "vm/handler/drive_server.h"

namespace vm {

class ForeignTally {
 public:
  // True when the command is not the program's.
  bool count(const std::uint8_t* cdb, std::uint8_t cdbBytes) {
    if (!isFamilyCommand(cdb, cdbBytes)) {
      ++(downloadBegun_ ? sinceLastVendor_ : before_);
      countOther();
      return true;
    }
    const bool pageWrite = cdb[0] == emulator::op::kPageWrite;
    if (pageWrite) ++pageWrites_;
    if (pageWrite || emulator::op::isDownloadPreparation(cdb, cdbBytes)) downloadBegun_ = true;
    if (downloadBegun_) ++allSinceLastVendor_;
    if (downloadBegun_ && cdb[0] >= kFirstVendorOpcode) {
      during_ += sinceLastVendor_;
      sinceLastVendor_ = 0;
      allDuring_ += allSinceLastVendor_;
      allSinceLastVendor_ = 0;
    }
    return false;
  }


  // "commands not the program's: 2 before the download, 0 during it, 5 after it (64 page writes, 170
  // commands in all during it)".
  std::string summary() const {
    if (!downloadBegun_) {
      return "commands not the program's: " + std::to_string(before_) + ", and no download (no page write)";
    }
    return "commands not the program's: " + std::to_string(before_) + " before the download, " +
           std::to_string(during_) + " during it, " + std::to_string(sinceLastVendor_) + " after it (" +
           std::to_string(pageWrites_) + " page writes, " + std::to_string(allDuring_) + " commands in all during it)";
  }

 private:
  static constexpr std::uint8_t kFirstVendorOpcode = 0xC0;
  bool downloadBegun_ = false;
  int before_ = 0;
  int during_ = 0;
  int sinceLastVendor_ = 0;  // during the download if another vendor-specific command follows
  int pageWrites_ = 0;
  // Every command during the download, the program's and the rest, the first page write and the last
  // vendor-specific command included: what the program's transcript shows there, compared with this,
  // gives the commands others added, also those that look like the program's.
  int allDuring_ = 0;
  int allSinceLastVendor_ = 0;

  void countOther() {
    if (downloadBegun_) ++allSinceLastVendor_;
  }
};

}  // namespace vm
