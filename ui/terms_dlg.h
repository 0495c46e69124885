#pragma once
// CTermsDlg: the terms-of-use screen (layout 2). Agree goes on, Refuse ends the program; its language
// list switches the language of the whole run through the reference it holds.
#include <cstdint>
#include <optional>

#include "run/services.h"
#include "platform/dialog.h"
#include "platform/window.h"

namespace ui {

namespace terms_ids {
inline constexpr int kAgree = 1;
inline constexpr int kRefuse = 2;
inline constexpr int kTermsText = 1000;
inline constexpr int kEmpty = 1011;
inline constexpr int kModelLabel = 1012;
inline constexpr int kPrompt = 1013;
inline constexpr int kLanguageList = 1016;
}  // namespace terms_ids

class CTermsDlg : public platform::Dialog {
 public:
  CTermsDlg(run::Services& services, std::int32_t& language);

  // The language list was used: the selected entry decides the language code.
  void OnLanguageChange();
  // The button texts, the prompt and the terms text of the current language code.
  void ApplyLanguage();

 protected:
  bool initDialogEvent() override;
  void commandEvent(int id, platform::Notify notify) override;

 private:
  // Puts the terms text of the current language into field 1000; false when it is missing.
  bool showTermsText();

  run::Services& services_;
  std::int32_t& language_;
  std::optional<platform::FontSpec> labelFont_;  // created once the terms text was found
};

}  // namespace ui
