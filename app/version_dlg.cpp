/*
 * Binds the version box to its layout; Dialog does the rest.
 */
#include "app/version_dlg.h"

#include "res/layouts.h"

namespace app {

CVersionDlg::CVersionDlg(platform::Platform& platform)
    : Dialog(platform, res::kLayoutVersion, "version") {}

}  // namespace app
