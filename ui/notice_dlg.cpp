/*
 * Fills the precautions screen as it opens, in the language and with the image version handed to
 * the constructor. Both are copies, so a later change of the run's language does not reach an open
 * screen. The fonts are chosen at construction, and the texts come from the catalogue during
 * initialisation.
 */
#include "ui/notice_dlg.h"


#include "run/drive_text.h"
#include "run/fonts.h"
#include "res/catalogue.h"
#include "res/layouts.h"

namespace ui {

namespace {

constexpr int kCharsetJapanese = 128;

// Any language code other than Japanese gets the system font, matching the else branch in
// initDialogEvent.
platform::FontSpec noticeFontFor(std::int32_t language) {
  if (language == res::kLanguageJapanese) return {std::string(res::kFontGothic), 13, 0, 600, kCharsetJapanese};
  return {std::string(res::kFontSystem), 16, 0, 900, 0};
}

}  // namespace

std::string noticeVersionLabel(const std::array<std::uint8_t, 4>& version) {
  char text[10];
  // The template supplies "Ver." and the point at index 5, and the copies fill indexes 4, 6 to 7
  // and 8. Version 2KQ9 gives "Ver.2.KQ9", nine characters.
  run::rowField(res::fixed::kNoticeVersionTemplate, text);
  const auto v = run::zeroEnded(version);
  run::boundedCopy(text + 4, v.data(), 1);
  run::boundedCopy(text + 6, v.data() + 1, 2);
  run::boundedCopy(text + 8, v.data() + 3, 1);
  return run::fieldText(text, 9);
}

CNoticeDlg::CNoticeDlg(run::Services& services, std::int32_t language, std::array<std::uint8_t, 4> version)
    : Dialog(services.platform, res::kLayoutNotice, "notice"),
      services_(services),
      language_(language),
      version_(version),
      labelFont_(run::kModelLabelFont),
      noticeFont_(noticeFontFor(language)) {}

bool CNoticeDlg::initDialogEvent() {
  const res::Catalogue& cat = services_.catalogue;

  // The keyboard counts as it is at this moment, read once.
  platform::KeyState keys = platform().keyboard();
  if (keys.shift && keys.ctrl && keys.alt) setText(notice_ids::kVersionLabel, noticeVersionLabel(version_));

  setFont(notice_ids::kModelLabel, labelFont_);
  setText(notice_ids::kModelLabel, cat.text(res::row::kScanProduct));

  // Japanese leaves the buttons and the heading as the layout has them; other languages replace
  // them.
  if (language_ == res::kLanguageJapanese) {
    setFont(notice_ids::kPrecautions, noticeFont_);
    setText(notice_ids::kPrecautions, cat.text(res::row::kPrecautionsJapanese));
  } else {
    setText(notice_ids::kNext, cat.text(res::row::kNextEnglish));
    setText(notice_ids::kCancel, cat.text(res::row::kCancelEnglish));
    setText(notice_ids::kHeading, cat.text(res::row::kHeadingEnglish));
    setFont(notice_ids::kPrecautions, noticeFont_);
    setText(notice_ids::kPrecautions, cat.text(res::row::kPrecautionsEnglish));
  }

  setFocus(notice_ids::kNext);
  return false;
}

}  // namespace ui
