#include "ui/notice_dlg.h"

#include <cstring>

#include "res/catalogue.h"
#include "res/layouts.h"

namespace ui {

namespace {

constexpr int kRowNextEnglish = 106;
constexpr int kRowCancelEnglish = 107;
constexpr int kRowHeadingEnglish = 108;
// The precautions rows are the other way round from every other pair.
constexpr int kRowPrecautionsEnglish = 141;
constexpr int kRowPrecautionsJapanese = 142;

constexpr int kCharsetJapanese = 128;

platform::FontSpec noticeFontFor(std::int32_t language) {
  if (language == res::kLanguageJapanese) return {"ＭＳ Ｐゴシック", 13, 0, 600, kCharsetJapanese};
  return {"System", 16, 0, 900, 0};
}

// Bounded copy into the template: at most `n` characters, stopping after the version's end, the
// rest of the `n` places zero.
void copyInto(char* to, const std::uint8_t* from, std::size_t available, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char c = i < available ? static_cast<char>(from[i]) : '\0';
    to[i] = c;
    if (c == '\0') {
      std::memset(to + i, 0, n - i);
      return;
    }
  }
}

}  // namespace

std::string noticeVersionLabel(const std::array<std::uint8_t, 4>& version) {
  char text[10] = {};
  std::memcpy(text, res::fixed::kNoticeVersionTemplate.data(), 9);
  copyInto(text + 4, version.data(), 4, 1);
  copyInto(text + 6, version.data() + 1, 3, 2);
  copyInto(text + 8, version.data() + 3, 1, 1);
  return std::string(text, strnlen(text, 9));
}

CNoticeDlg::CNoticeDlg(app::Services& services, std::int32_t language, std::array<std::uint8_t, 4> version)
    : Dialog(services.platform, res::kLayoutNotice, "notice"),
      services_(services),
      language_(language),
      version_(version),
      labelFont_{"arial", 17, 0, 600, 0},
      noticeFont_(noticeFontFor(language)) {}

bool CNoticeDlg::onInitDialog() {
  const res::Catalogue& cat = services_.catalogue;

  // The keyboard counts as it is at this moment, read once.
  platform::KeyState keys = platform().keyboard();
  if (keys.shift && keys.ctrl && keys.alt) setText(notice_ids::kVersionLabel, noticeVersionLabel(version_));

  setFont(notice_ids::kModelLabel, labelFont_);
  setText(notice_ids::kModelLabel, cat.text(res::row::kScanProduct));

  if (language_ == res::kLanguageJapanese) {
    setFont(notice_ids::kPrecautions, noticeFont_);
    setText(notice_ids::kPrecautions, cat.text(kRowPrecautionsJapanese));
  } else {
    setText(notice_ids::kNext, cat.text(kRowNextEnglish));
    setText(notice_ids::kCancel, cat.text(kRowCancelEnglish));
    setText(notice_ids::kHeading, cat.text(kRowHeadingEnglish));
    setFont(notice_ids::kPrecautions, noticeFont_);
    setText(notice_ids::kPrecautions, cat.text(kRowPrecautionsEnglish));
  }

  setFocus(notice_ids::kNext);
  return false;
}

}  // namespace ui
