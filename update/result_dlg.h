#pragma once
// CResultDlg: the last screen of an update (layout 135). Shows the outcome that UpdateStatus holds:
// the revision change, the power-cycle advice, a failed verification or an error code.
#include <array>

#include "run/services.h"
#include "platform/dialog.h"
#include "scsi/update_status.h"

namespace update {

namespace result_ids {
inline constexpr int kButton = 1;
inline constexpr int kMessage = 1009;
inline constexpr int kLine = 1006;
}  // namespace result_ids

inline constexpr unsigned kPowerCycleWaitMs = 30000;

class CResultDlg : public platform::Dialog {
 public:
  // Revisions are 4 characters each; a zero byte ends one early.
  CResultDlg(run::Services& services, const scsi::UpdateStatus& status, int language,
             std::array<char, 4> newRevision, std::array<char, 4> oldRevision);

  // The line shown for a status: the version change for 0, blank for 4 and 130, else the error code.
  static std::string lineFor(std::uint8_t status, const std::array<char, 4>& newRevision,
                             const std::array<char, 4>& oldRevision);

 protected:
  bool initDialogEvent() override;

 private:
  run::Services& services_;
  const scsi::UpdateStatus& status_;
  int language_;
  std::array<char, 4> newRevision_;
  std::array<char, 4> oldRevision_;
};

}  // namespace update
