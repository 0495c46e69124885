#pragma once
// The message catalogue: every text the program shows or compares, by row id.
// Texts are UTF-8; line breaks are "\r\n" exactly as the rows hold them.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "res/version.h"  // the version screen's first line with the other fixed texts

namespace res {

// Language code that selects the Japanese row of a pair; every other value selects English.
inline constexpr int kLanguageJapanese = 411;
inline constexpr int kLanguageEnglish = 200;  // what the terms screen writes for English

// Row ids used by name in the code. Most texts come in pairs, Japanese and English; the English
// row alone where the layout holds the Japanese text.
namespace row {
inline constexpr int kVersionMenu = 101;
// The terms screen.
inline constexpr int kAgreeEnglish = 102;
inline constexpr int kRefuseEnglish = 103;
inline constexpr int kAgreeJapanese = 132;
inline constexpr int kRefuseJapanese = 133;
inline constexpr int kTermsPromptEnglish = 136;
inline constexpr int kTermsPromptJapanese = 137;
// The notice screen. The precautions rows are the other way round from every other pair.
inline constexpr int kNextEnglish = 106;
inline constexpr int kCancelEnglish = 107;  // the main and transfer screens' Cancel as well
inline constexpr int kHeadingEnglish = 108;
inline constexpr int kPrecautionsEnglish = 141;
inline constexpr int kPrecautionsJapanese = 142;
// The main screen and the Update command.
inline constexpr int kUpdateEnglish = 111;
inline constexpr int kOneDriveFound = 112;
inline constexpr int kDrivesFound = 140;
inline constexpr int kNoDriveJapanese = 113;
inline constexpr int kNoDriveEnglish = 114;
inline constexpr int kSelectDriveJapanese = 115;
inline constexpr int kSelectDriveEnglish = 116;
inline constexpr int kLatestJapanese = 119;
inline constexpr int kLatestEnglish = 120;
inline constexpr int kRemoveMediumJapanese = 143;
inline constexpr int kRemoveMediumEnglish = 144;
inline constexpr int kCloseTrayJapanese = 145;
inline constexpr int kCloseTrayEnglish = 146;
// The transfer screen.
inline constexpr int kTransferPromptEnglish = 123;
inline constexpr int kProceedEnglish = 138;
inline constexpr int kUpdatingJapanese = 124;
inline constexpr int kUpdatingEnglish = 125;
inline constexpr int kTransferFailedJapanese = 126;
inline constexpr int kTransferFailedEnglish = 127;
// The result screen.
inline constexpr int kUpdatedEnglish = 128;
inline constexpr int kQuitEnglish = 129;
inline constexpr int kOk = 139;
inline constexpr int kFailedJapanese = 134;
inline constexpr int kFailedEnglish = 135;
inline constexpr int kPowerCycleJapanese = 153;
inline constexpr int kPowerCycleEnglish = 154;
inline constexpr int kVerifyFailedJapanese = 164;
inline constexpr int kVerifyFailedEnglish = 165;
// The image and the drives.
inline constexpr int kFileName = 149;
inline constexpr int kPrepProduct = 150;
inline constexpr int kImageVendor = 155;
inline constexpr int kImageProduct = 156;
inline constexpr int kVendorOffset = 157;
inline constexpr int kProductOffset = 158;
inline constexpr int kScanVendor = 159;
inline constexpr int kScanProduct = 160;
inline constexpr int kVerifyVendor = 161;
inline constexpr int kVerifyProduct = 162;
inline constexpr int kVerifyRevision = 163;
}  // namespace row

// Ids of the two LICENSE resources.
inline constexpr int kTermsJapanese = 141;
inline constexpr int kTermsEnglish = 142;

// The built-in catalogue, with room for a rehearsal to replace rows or drop a terms text.
class Catalogue {
 public:
  // The catalogue as built into the program.
  static const Catalogue& builtIn();

  // Text of a row, or the empty text when there is no row.
  std::string_view text(int id) const;
  // Japanese row when the language code is 411, English row otherwise.
  std::string_view pair(int japaneseId, int englishId, int language) const;
  // Bytes of LICENSE resource 141 or 142 (no terminator; the size is the length), or nothing.
  std::optional<std::span<const std::uint8_t>> terms(int id) const;

  // Rehearsal hooks: replace or remove a row, replace or remove a terms text.
  void setRow(int id, std::string text);
  void removeRow(int id);
  void setTerms(int id, std::string bytes);
  void removeTerms(int id);

 private:
  std::map<int, std::string> rows_;
  std::map<int, std::string> terms_;
};

// Fixed texts outside the catalogue.
namespace fixed {
inline constexpr std::string_view kTitle = "Updater";
inline constexpr std::string_view kAspiCaption = "ASPI Check";
inline constexpr std::string_view kAspiNotFound = "ASPI drive is not found.";
inline constexpr std::string_view kFileNotFoundJapanese = "Firmware fileが見つかりませんでした";
inline constexpr std::string_view kFileNotFound = "The firmware file was not found.";
inline constexpr std::string_view kMappingError = "File mapping error!";
inline constexpr std::string_view kNoLicenseData = "NO License DATA";
inline constexpr std::string_view kVersionChangeTemplate = "  Ver.x.xx-->Ver.x.xx  ";
inline constexpr std::string_view kErrorCodeTemplate = "Error code 0xxx";
inline constexpr std::string_view kBlankLine = "                       ";  // 23 spaces
inline constexpr std::string_view kNoticeVersionTemplate = "Ver.x.xxx";
inline constexpr std::string_view kListEntryTemplate = "SCSI Port6 ID8 VESK     RQ-1450          Ver.0.00 ";
// Texts of the Linux port: a drive that another holder has (a mounted disc, another program).
inline constexpr std::string_view kDriveBusyJapanese =
    "ドライブは使用中です。\r\nディスクのマウントを解除し、ドライブを使っているプログラムを終了してから、"
    "もう一度「実行」を押してください。";
inline constexpr std::string_view kDriveBusy =
    "The drive is in use (a disc is mounted, or another program holds it).\r\nUnmount the disc and close "
    "the program that uses the drive, then click \"Update\" again.";
// A synthetic test image (one that updater-image or a rehearsal made) where the drives are real.
inline constexpr std::string_view kSyntheticImageJapanese =
    "この CDRFIRM.BIN はテスト用の合成イメージで、ファームウェアではありません。\r\n"
    "実際のドライブには決して送信されません。";
inline constexpr std::string_view kSyntheticImage =
    "This CDRFIRM.BIN is a synthetic test image, not firmware: it is never sent to a real drive.";
// What the session is told while the machine must stay up.
inline constexpr std::string_view kInhibitReason = "Updating the firmware of a CD-R drive";
}  // namespace fixed

}  // namespace res
