#include "app/update_app.h"

#include "app/drive_select_dlg.h"

namespace app {

bool CUpdateApp::InitInstance() {
  // A running instance has been brought to the front; this one ends without a screen or a message.
  if (!services_.platform.claimSingleInstance()) return false;

  // The three-dimensional control look of the original framework has no counterpart here.

  CDriveSelectDlg dialog(services_);
  dialog.doModal();
  return false;
}

}  // namespace app
