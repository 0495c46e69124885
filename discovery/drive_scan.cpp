// Placeholder until the drive scan lands: finds nothing.
#include "app/drive_select_dlg.h"

namespace app {

bool CDriveSelectDlg::ScanDrives() { return false; }

void CDriveSelectDlg::OnScsiScan() {
  listReset(main_ids::kDriveList);
  ScanDrives();
}

}  // namespace app
