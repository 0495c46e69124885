#pragma once
// CDriveSelectDlg: the main dialog (layout 102). Its initialisation runs the whole start-up chain;
// its Update command runs the update. The scan lives in discovery/, the Update command in update/.
#include <string_view>

#include "app/program_state.h"
#include "app/services.h"
#include "platform/dialog.h"
#include "platform/window.h"

namespace app {

// Control ids of layout 102.
namespace main_ids {
inline constexpr int kUpdate = 1;
inline constexpr int kCancel = 2;
inline constexpr int kDriveList = 1001;
inline constexpr int kRescan = 1002;
inline constexpr int kInstruction = 1008;
inline constexpr int kEmpty = 1011;
inline constexpr int kModelLabel = 1012;
}  // namespace main_ids

inline constexpr unsigned kSysCommandVersion = 16;

class CDriveSelectDlg : public platform::Dialog {
 public:
  explicit CDriveSelectDlg(Services& services);

  ProgramState& state() { return state_; }
  Services& services() { return services_; }

  // Drive scan (discovery/drive_scan.cpp): appends to list 1001; true when a drive was found.
  bool ScanDrives();
  // Rescan: empties list 1001, then scans.
  void OnScsiScan();
  // Update command (update/update_command.cpp).
  void OnUpdate();

 protected:
  bool onInitDialog() override;
  void onOK() override { OnUpdate(); }
  void onCancel() override;
  void onCommand(int id, platform::Notify notify) override;
  void onSysCommand(unsigned commandId) override;

 private:
  // Steps 6 to 10 of the initialisation: open, identify and classify the image, keep its version.
  bool validateImage();
  // A start-up failure: the message box over the hidden dialog, with the reason and the remedy in its
  // detail when there are any, then the end of the program.
  bool endWithMessage(std::string_view caption, std::string_view text, std::string_view detail = {});
  bool endProgram();
  // The last steps of the Update command: the result screen for the selected row, then the end.
  void showResult(int selected);

  Services& services_;
  ProgramState state_;
  int icon_;                     // the large and small window icon
  platform::FontSpec labelFont_;  // model label 1012, set once drives were found
};

}  // namespace app
