#include "ui/terms_dlg.h"

#include <algorithm>
#include <string>

#include "res/catalogue.h"
#include "res/layouts.h"
#include "run/fonts.h"

namespace ui {

namespace {

// Positions of the sorted list: "English" first, "Japanese" last.
constexpr int kLanguageEntries = 2;

bool japanese(std::int32_t language) { return language == res::kLanguageJapanese; }

}  // namespace

CTermsDlg::CTermsDlg(run::Services& services, std::int32_t& language)
    : Dialog(services.platform, res::kLayoutTerms, "terms"), services_(services), language_(language) {}

bool CTermsDlg::initDialogEvent() {
  const res::Catalogue& cat = services_.catalogue;
  if (!japanese(language_)) {
    setText(terms_ids::kAgree, cat.text(res::row::kAgreeEnglish));
    setText(terms_ids::kRefuse, cat.text(res::row::kRefuseEnglish));
    setText(terms_ids::kPrompt, cat.text(res::row::kTermsPromptEnglish));
  }

  // Without its terms text the screen still works, but shows no selection and no model label.
  if (showTermsText()) {
    int entries = comboCount(terms_ids::kLanguageList);
    if (entries <= 0) entries = kLanguageEntries;
    comboSelect(terms_ids::kLanguageList, japanese(language_) ? entries - 1 : entries - 2);

    labelFont_ = run::kModelLabelFont;
    setFont(terms_ids::kModelLabel, *labelFont_);
    setText(terms_ids::kModelLabel, cat.text(res::row::kScanProduct));
  }

  setFocus(terms_ids::kAgree);
  return false;
}

bool CTermsDlg::showTermsText() {
  auto terms = services_.catalogue.terms(japanese(language_) ? res::kTermsJapanese : res::kTermsEnglish);
  if (!terms) {
    messageBox(res::fixed::kTitle, res::fixed::kNoLicenseData, platform::Icon::Information);
    return false;
  }
  // The resource has no terminator: its size is its length, and a zero byte inside ends the text.
  auto end = std::find(terms->begin(), terms->end(), std::uint8_t{0});
  setText(terms_ids::kTermsText, std::string(terms->begin(), end));
  return true;
}

void CTermsDlg::commandEvent(int id, platform::Notify notify) {
  if (id != terms_ids::kLanguageList) return;
  switch (notify) {
    case platform::Notify::SelChange:
    case platform::Notify::DblClick:
    case platform::Notify::KillFocus:
    case platform::Notify::CloseUp:
      OnLanguageChange();
      break;
    case platform::Notify::Clicked:
      break;
  }
}

void CTermsDlg::OnLanguageChange() {
  int position = comboSelection(terms_ids::kLanguageList);
  comboSelect(terms_ids::kLanguageList, position);
  // Every position but "English" counts as Japanese, the empty selection (-1) included.
  language_ = position != 0 ? res::kLanguageJapanese : res::kLanguageEnglish;
  platform().useLanguage(language_);
  ApplyLanguage();
}

void CTermsDlg::ApplyLanguage() {
  const res::Catalogue& cat = services_.catalogue;
  bool ja = japanese(language_);
  setText(terms_ids::kAgree, cat.text(ja ? res::row::kAgreeJapanese : res::row::kAgreeEnglish));
  setText(terms_ids::kRefuse, cat.text(ja ? res::row::kRefuseJapanese : res::row::kRefuseEnglish));
  setText(terms_ids::kPrompt, cat.text(ja ? res::row::kTermsPromptJapanese : res::row::kTermsPromptEnglish));
  // A missing text leaves the field as it was; the list and the model label are not touched.
  showTermsText();
}

}  // namespace ui
