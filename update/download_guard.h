#pragma once
// What protects a download on a real machine, from before its first command to the last command of
// the update: the drive held for this program alone (its SCSI generic node opened exclusively, so no
// other program nor another instance of any user reaches it that way, and its block device, so no
// automounter, burning program or media polling of the kernel does), the machine kept up (no
// shutdown, sleep or logout), and the signals that would end the program held until the drive is
// safe. Ordinary opens of the block device (blkid, a file manager's probe) the kernel still lets
// through: keeping them off takes root; the kernel rig counts the commands they add.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "run/services.h"
#include "platform/held_signals.h"
#include "scsi/pass_through.h"

namespace update {

class DownloadGuard {
 public:
  DownloadGuard(run::Services& services, std::uint8_t adapter, std::uint8_t target);
  ~DownloadGuard() { end(); }
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;

  // Before the user is asked to confirm. False when another holder has the drive; `reason` says who.
  bool claimDrive(std::string& reason);
  // Right before the first command of the download: the machine stays up, the signals wait.
  void begin();
  bool begun() const { return signals_.holding(); }
  // PREVENT ALLOW MEDIUM REMOVAL has gone out: a signal that waited takes effect now, after a line
  // that says `drive`, what became of the drive.
  void driveSafe(std::string_view drive) { signals_.release(drive); }
  // After the last command of the update: the machine may sleep again and the drive is let go.
  void end();

 private:
  run::Services& services_;
  std::uint8_t adapter_, target_;
  std::unique_ptr<scsi::DriveClaim> claim_;
  std::unique_ptr<platform::Inhibition> inhibition_;
  platform::HeldSignals signals_;
};

}  // namespace update
