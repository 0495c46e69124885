#pragma once
// CTransferDlg: the confirmation and progress screen (layout 134) that downloads the image into the
// selected drive. It reports through the caller's UpdateStatus and, when cancelled, by setting the
// kind code of the selected row to 0.
#include <cstdint>

#include "run/program_state.h"
#include "run/services.h"
#include "platform/dialog.h"
#include "scsi/transport.h"
#include "scsi/update_status.h"

namespace image {
class FirmwareImage;
}

namespace update {

class DownloadGuard;

namespace transfer_ids {
inline constexpr int kProceed = 1;
inline constexpr int kProgress = 1003;
inline constexpr int kMessage = 1005;
inline constexpr int kCancel = 1014;
}  // namespace transfer_ids

inline constexpr int kCloseTimer = 1;
inline constexpr unsigned kCloseDelayMs = 13000;

class CTransferDlg : public platform::Dialog, private scsi::ProgressSink {
 public:
  CTransferDlg(run::Services& services, scsi::UpdateStatus& status, int language, int selected,
               std::uint8_t (&adapter)[run::kMaxDrives], std::uint8_t (&target)[run::kMaxDrives],
               std::uint8_t (&kind)[run::kMaxDrives], const image::FirmwareImage& decided,
               DownloadGuard& guard);

  void OnProceed();
  void OnCancel();
  void OnCloseTimer();

 protected:
  bool initDialogEvent() override;
  void okEvent() override { OnProceed(); }
  void cancelEvent() override { OnCancel(); }
  void commandEvent(int id, platform::Notify notify) override;
  void timerEvent(int timerId) override;

 private:
  // One download of the snapshot: attempts, settling, read-back. Returns false when it closed the
  // dialog on a failure.
  bool download(const image::FirmwareImage& img);
  bool sendPages(const image::FirmwareImage& img, std::uint16_t checksum, bool& lastPageLetPass);
  bool readBack();
  void retryWait();
  void closeNow();
  void step() override;  // one progress step, for the page write
  void stepProgress(int steps);

  std::uint8_t adapter() const { return adapter_[selected_]; }
  std::uint8_t target() const { return target_[selected_]; }
  std::uint8_t kind() const { return kind_[selected_]; }

  run::Services& services_;
  scsi::UpdateStatus& status_;
  int language_;
  int selected_;
  std::uint8_t (&adapter_)[run::kMaxDrives];
  std::uint8_t (&target_)[run::kMaxDrives];
  std::uint8_t (&kind_)[run::kMaxDrives];
  // The snapshot the Update command decided on: the file must still hold exactly these bytes.
  const image::FirmwareImage& decided_;
  DownloadGuard& guard_;  // begun right before the first command of the download

  std::uint8_t inquiry_[32] = {};
  std::uint8_t downloadState_[2] = {};
  std::uint8_t page_[4096] = {};
};

}  // namespace update
