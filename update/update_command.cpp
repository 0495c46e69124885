// Placeholder until the Update command lands.
#include "app/drive_select_dlg.h"

namespace app {

void CDriveSelectDlg::OnUpdate() {}

}  // namespace app
