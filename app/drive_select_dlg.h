#pragma once
// CDriveSelectDlg: the main dialog (layout 102). Its initialisation runs the whole start-up chain;
// its Update command runs the update. The scan is discovery's, the Update command update's.
#include <string_view>

#include "platform/dialog.h"
#include "platform/window.h"
#include "run/program_state.h"
#include "run/services.h"

namespace app {

inline constexpr unsigned kSysCommandVersion = 16;

class CDriveSelectDlg : public platform::Dialog {
 public:
  explicit CDriveSelectDlg(run::Services& services);

  run::ProgramState& state() { return state_; }
  run::Services& services() { return services_; }

  // Drive scan: appends to list 1001; true when a drive was found.
  bool ScanDrives();
  // Rescan: empties list 1001, then scans.
  void OnScsiScan();
  // Update command.
  void OnUpdate();

 protected:
  bool initDialogEvent() override;
  void okEvent() override { OnUpdate(); }
  void cancelEvent() override;
  void commandEvent(int id, platform::Notify notify) override;
  void sysCommandEvent(unsigned commandId) override;

 private:
  // Steps 6 to 10 of the initialisation: open, identify and classify the image, keep its version.
  bool validateImage();
  // A start-up failure: the message box over the hidden dialog, with the reason and the remedy in its
  // detail when there are any, then the end of the program.
  bool endWithMessage(std::string_view caption, std::string_view text, std::string_view detail = {});
  bool endProgram();
  // An update the update record holds as begun and never ended: the user is told, once.
  void tellOfInterruptedUpdate();

  run::Services& services_;
  run::ProgramState state_;
  int icon_;                     // the large and small window icon
  platform::FontSpec labelFont_;  // model label 1012, set once drives were found
};

}  // namespace app
