/*
 * Turns the final update status into the text of the last screen. The status is read once, when
 * the dialog initialises, and chooses both the detail line and the message; where the drive
 * stopped answering, a wait comes before the message is set. The line builders write characters at
 * fixed offsets into a copy of a catalogue template, so template and offsets must be changed
 * together.
 */
#include "update/result_dlg.h"

#include <cstdint>
#include <string>

#include "run/drive_text.h"
#include "res/catalogue.h"
#include "res/layouts.h"

namespace update {

namespace {

// A template into a zero-padded buffer; each opening works on a fresh copy.
template <std::size_t N>
void fromTemplate(std::string_view tpl, char (&out)[N]) {
  run::rowField(tpl, out);
}

std::string versionChangeLine(const std::array<char, 4>& newRev, const std::array<char, 4>& oldRev) {
  char line[24];
  fromTemplate(res::fixed::kVersionChangeTemplate, line);
  // Revisions are plain arrays of four characters, so they get a closing zero before they are used
  // as strings.
  const auto o = run::zeroEnded(oldRev), n = run::zeroEnded(newRev);
  // An old revision "1234" puts "1" at offset 6 and "23" at offset 8; offset 7 keeps the
  // template's own character. The new revision goes to 17 and 19 in the same way. The fourth
  // character is not copied.
  run::boundedCopy(line + 6, o.data(), 1);
  run::boundedCopy(line + 8, o.data() + 1, 2);
  run::boundedCopy(line + 17, n.data(), 1);
  run::boundedCopy(line + 19, n.data() + 1, 2);
  return run::fieldText(line, sizeof line - 1);
}

std::string errorCodeLine(std::uint8_t status) {
  char line[16];
  fromTemplate(res::fixed::kErrorCodeTemplate, line);
  static constexpr char kDigits[] = "0123456789abcdef";
  char hex[3] = {};
  // No leading zero: status 130 is 8 * 16 + 2 and gives "82", while status 5 gives "5".
  if (status >= 16) {
    hex[0] = kDigits[status >> 4];
    hex[1] = kDigits[status & 0xF];
  } else {
    hex[0] = kDigits[status];
  }
  run::boundedCopy(line + 13, hex, 2);
  return run::fieldText(line, sizeof line - 1);
}

}  // namespace

// The status is kept by reference and read only in initDialogEvent, so it must outlive the dialog
// and be final before doModal.
CResultDlg::CResultDlg(run::Services& services, const scsi::UpdateStatus& status, int language,
                       std::array<char, 4> newRevision, std::array<char, 4> oldRevision)
    : platform::Dialog(services.platform, res::kLayoutResult, "result"),
      services_(services),
      status_(status),
      language_(language),
      newRevision_(newRevision),
      oldRevision_(oldRevision) {}

std::string CResultDlg::lineFor(std::uint8_t status, const std::array<char, 4>& newRevision,
                                const std::array<char, 4>& oldRevision) {
  if (status == scsi::kUpdateOk) return versionChangeLine(newRevision, oldRevision);
  if (status == scsi::kStatusError || status == scsi::kUpdateNoDevice) {
    return std::string(res::fixed::kBlankLine);
  }
  return errorCodeLine(status);
}

bool CResultDlg::initDialogEvent() {
  const res::Catalogue& cat = services_.catalogue;
  const bool japanese = language_ == res::kLanguageJapanese;
  const std::uint8_t s = status_.value();
  const std::string line = lineFor(s, newRevision_, oldRevision_);

  if (s == scsi::kUpdateOk) {
    setText(result_ids::kLine, line);
    // Japanese keeps the layout's texts.
    if (!japanese) {
      setText(result_ids::kButton, cat.text(res::row::kQuitEnglish));
      setText(result_ids::kMessage, cat.text(res::row::kUpdatedEnglish));
    }
    return true;
  }

  setText(result_ids::kButton, cat.text(res::row::kOk));
  setText(result_ids::kLine, line);
  // The general failure message serves each status without a case of its own below; the line then
  // carries the error code.
  int japaneseRow = res::row::kFailedJapanese, englishRow = res::row::kFailedEnglish;
  if (s == scsi::kStatusError || s == scsi::kUpdateNoDevice) {
    // The drive stopped answering; give it time before advising the power cycle. The screen shows
    // only once this is over.
    services_.transport.timedWait(kPowerCycleWaitMs);
    japaneseRow = res::row::kPowerCycleJapanese;
    englishRow = res::row::kPowerCycleEnglish;
  } else if (s == scsi::kUpdateVerifyFailed) {
    japaneseRow = res::row::kVerifyFailedJapanese;
    englishRow = res::row::kVerifyFailedEnglish;
  }
  // Japanese keeps the kOk text set above.
  if (!japanese) setText(result_ids::kButton, cat.text(res::row::kQuitEnglish));
  setText(result_ids::kMessage, cat.pair(japaneseRow, englishRow, language_));
  return true;
}

}  // namespace update
