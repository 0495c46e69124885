#pragma once
// CNoticeDlg: the precautions screen (layout 133). Next goes on to the scan, Cancel ends the program.
// Shift, Ctrl and Alt held as it opens reveal the image version in its bottom-left corner.
#include <array>
#include <cstdint>
#include <string>

#include "run/services.h"
#include "platform/dialog.h"
#include "platform/window.h"

namespace ui {

namespace notice_ids {
inline constexpr int kNext = 1;
inline constexpr int kCancel = 2;
inline constexpr int kHeading = 1007;
inline constexpr int kEmpty = 1011;
inline constexpr int kModelLabel = 1012;
inline constexpr int kPrecautions = 1017;
inline constexpr int kVersionLabel = 1018;
inline constexpr int kEmptyToo = 1019;
}  // namespace notice_ids

// "Ver.x.xxx" filled with the image version: character 0, a point, characters 1 to 3. A zero byte
// in the version ends the text there.
std::string noticeVersionLabel(const std::array<std::uint8_t, 4>& version);

class CNoticeDlg : public platform::Dialog {
 public:
  CNoticeDlg(run::Services& services, std::int32_t language, std::array<std::uint8_t, 4> version);

 protected:
  bool initDialogEvent() override;

 private:
  run::Services& services_;
  std::int32_t language_;
  std::array<std::uint8_t, 4> version_;
  platform::FontSpec labelFont_;
  platform::FontSpec noticeFont_;
};

}  // namespace ui
