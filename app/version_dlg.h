#pragma once
// CVersionDlg: the version information box (layout 100), opened from the main dialog's system menu.
#include "platform/dialog.h"

namespace app {

// Everything it shows is in its layout; OK (the default button) closes it.
class CVersionDlg : public platform::Dialog {
 public:
  explicit CVersionDlg(platform::Platform& platform);
};

}  // namespace app
