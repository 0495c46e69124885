#pragma once
// One emulated drive of the family: answers the commands the updater sends, keeps a flash buffer
// for a download, and stages the faults of its configuration.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "emulator/drive_config.h"
#include "emulator/firmware_download.h"

namespace emulator {

// What the drive makes of one command.
struct Reply {
  std::uint8_t requestStatus = 1;
  std::uint8_t targetStatus = 0;
  std::uint8_t senseKey = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  std::vector<std::uint8_t> data;  // data in
  std::uint32_t latencyMs = 0;
  bool neverCompletes = false;
  bool atOnce = false;  // finished inside send()
  int failNextSignals = 0;
  int signal = 0;  // raised in the program once the command has gone out
};

// A command as the drive sees it.
struct Command {
  const std::uint8_t* cdb = nullptr;
  std::uint8_t cdbLength = 0;
  std::uint8_t flags = 0;
  const std::uint8_t* dataOut = nullptr;  // null unless data out
  std::uint32_t length = 0;
};

class EmulatedDrive {
 public:
  using ViolationSink = std::function<void(const std::string&)>;

  EmulatedDrive(DriveConfig config, ViolationSink violation);

  // Changes from outside at any time (a user at the drive).
  void setMedium(bool present) { config_.medium = present; }
  void setTrayOpen(bool open) { config_.trayOpen = open; }
  void addFault(FaultRule rule) { config_.faults.push_back(std::move(rule)); }
  void vanish() { vanished_ = true; }
  // Absent, its address answers as one without a drive; made present again it answers as before,
  // also after it had vanished.
  void setPresent(bool present);
  // A drive swapped or reflashed behind the program's back.
  void setRevision(const std::array<std::uint8_t, 4>& revision);
  void setVendor(const std::array<std::uint8_t, 8>& vendor) { vendor_ = vendor; }
  void setProduct(const std::array<std::uint8_t, 16>& product) { product_ = product; }

  const DriveConfig& config() const { return config_; }
  bool medium() const { return config_.medium; }
  bool trayOpen() const { return config_.trayOpen; }
  bool vanished() const { return vanished_; }
  bool present() const { return config_.present; }
  bool maintenanceOn() const { return maintenance_; }
  // Byte 0 of the download state reads 0.
  bool downloadComplete() const { return downloadComplete_; }
  std::array<std::uint8_t, 4> revision() const;
  const std::array<std::uint8_t, 8>& vendor() const { return vendor_; }
  const std::array<std::uint8_t, 16>& product() const { return product_; }
  const FirmwareDownload& download() const { return download_; }
  int updatesTakenEffect() const { return updates_; }
  // Commands addressed to this drive so far with `opcode`.
  std::uint32_t occurrences(std::uint8_t opcode) const;

  // Decides the outcome of one command now and applies its effect on the drive.
  Reply execute(const Command& command);

 private:
  Reply actNormally(const Command& command);
  Reply testUnitReady() const;
  Reply inquiry(const Command& command) const;
  Reply mechanismStatus(const Command& command) const;
  Reply statusQuery() const;
  Reply memoryRead(const Command& command);
  Reply maintenanceSwitch(const Command& command);
  Reply downloadPreparation(const Command& command);
  Reply pageWrite(const Command& command);
  void takeEffect();
  const FaultRule* matchingFault(std::uint8_t opcode, std::uint32_t occurrence) const;
  bool vendorSpecific(const Command& command) const;
  void violation(const std::string& text) const;

  DriveConfig config_;
  ViolationSink violation_;
  std::array<std::uint8_t, 8> vendor_;
  std::array<std::uint8_t, 16> product_;
  std::vector<std::uint8_t> firmware_;  // drive memory from 40000h on
  FirmwareDownload download_;
  std::map<std::uint8_t, std::uint32_t> occurrences_;
  bool maintenance_ = false;
  bool prepared_ = false;
  bool stagedDone_ = false;  // the command being answered has "done" staged: it acts past a refusal
  bool vanished_ = false;
  bool downloadComplete_ = false;  // the last download took effect
  int updates_ = 0;
  int agreeingDownloads_ = 0;
};

}  // namespace emulator
