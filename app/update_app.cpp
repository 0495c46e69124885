#include "app/update_app.h"

#include "app/drive_select_dlg.h"

namespace app {

bool CUpdateApp::InitInstance() {
  // A running instance has been brought to the front (and said so); this one ends without a screen.
  if (!services_.platform.claimSingleInstance()) {
    services_.platform.setOutcome(platform::Outcome::CheckStopped);
    return false;
  }

  // The three-dimensional control look of the original framework has no counterpart here.

  CDriveSelectDlg dialog(services_);
  dialog.doModal();
  return false;
}

}  // namespace app
