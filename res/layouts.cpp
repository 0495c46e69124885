// The six dialog templates, written as the resource script lays them out:
// id, kind, text, x, y, w, h (dialog units of the layout font), style notes.
#include "res/layouts.h"

#include <array>

#include "res/version.h"

namespace res {
namespace {

using K = ControlKind;

constexpr std::string_view kFont = kFontGothic;  // every layout's font
constexpr int kFontPoints = 9;

constexpr std::uint32_t kTermsEdit = kMultiLine | kReadOnly | kVScroll | kBorder | kNoTabStop;
constexpr std::uint32_t kDriveList = kBorder | kVScroll | kNotify | kNoIntegralHeight;

// Layout 2: the terms screen.
constexpr ControlSpec kTerms[] = {
    {1,     K::Button,       "はい",               135, 160,  50,  14, kDefaultButton},
    {2,     K::Button,       "いいえ",             194, 160,  50,  14, kNone},
    {1000,  K::Edit,         "",                     6,  33, 238,  89, kTermsEdit},
    {1011,  K::Static,       "",                   157,  13,  40,  13, kNone},
    {1012,  K::Static,       "",                   202,  13,  42,  14, kNone},
    {1013,  K::Static,       "この使用承諾契約書に同意されますか？[はい]を選ぶとアップデートできます。"
                             "[いいえ]を選ぶとこのソフトは終了します。",
                                                    16, 129, 228,  21, kNone},
    {1016,  K::DropDownList, "Japanese\nEnglish",    6, 161,  48,  40, kSorted | kVScroll},
};

// Layout 100: version information.
constexpr ControlSpec kVersion[] = {
    {kNoId, K::Icon,         "128",                 11,  17,  20,  20, kNone},
    {kNoId, K::Static,       fixed::kVersionDialogLine1,
                                                    48,  18, 119,   8, kNone},
    {kNoId, K::Static,       "Firmware updater for Linux",
                                                    48,  30, 119,   8, kNone},
    {1,     K::Button,       "OK",                 179,  34,  32,  14, kDefaultButton},
};

// Layout 102: the main screen with the drive list.
constexpr ControlSpec kMain[] = {
    {1,     K::Button,       "実行",               132, 162,  50,  14, kNone},
    {2,     K::Button,       "キャンセル",         194, 162,  50,  14, kDefaultButton},
    {1001,  K::ListBox,      "",                    37,  91, 170,  43, kDriveList},
    {1008,  K::Static,       "次の該当ドライブが見つかりました。アップデートする\r\n"
                             "ドライブを選択してください。",
                                                    41,  57, 168,  20, kNone},
    {1002,  K::Button,       "SCSI Scan",           36, 162,  50,  14, kHidden},
    {kNoId, K::GroupBox,     "",                     7,  36, 237, 113, kNone},
    {1012,  K::Static,       "",                   202,  13,  42,  14, kNone},
    {1011,  K::Static,       "",                   157,  13,  40,  13, kNone},
};

// Layout 133: the notice screen with the precautions.
constexpr ControlSpec kNotice[] = {
    {1,     K::Button,       "次へ",               132, 160,  50,  14, kDefaultButton},
    {2,     K::Button,       "ｷｬﾝｾﾙ",              194, 160,  50,  14, kNone},
    {1007,  K::Static,       "以下の注意事項を守らないと、システムが故障する恐れがあります。",
                                                     5,  36, 239,  20, kCentred},
    {1012,  K::Static,       "",                   202,  13,  42,  14, kNone},
    {1017,  K::Static,       "注意",                29,  57, 193,  98, kNone},
    {1011,  K::Static,       "",                   157,  13,  40,  13, kNone},
    {1018,  K::Static,       "",                     5, 166,  42,   8, kNone},
    {1019,  K::Static,       "",                    53, 166,  58,   8, kNone},
};

// Layout 134: the transfer screen.
constexpr ControlSpec kTransfer[] = {
    {1,     K::Button,       "はい",                10,  66,  50,  14, kNone},
    {1005,  K::Static,       "自動挿入は切ってください\r\nアップデートしますか？",
                                                    10,  12, 108,  21, kCentred},
    {1003,  K::ProgressBar,  "",                    10,  41, 108,  14, kBorder},
    {1014,  K::Button,       "キャンセル",          68,  66,  50,  14, kDefaultButton},
};

// Layout 135: the result screen.
constexpr ControlSpec kResult[] = {
    {1,     K::Button,       "終了",                48,  74,  50,  14, kDefaultButton},
    {1009,  K::Static,       "アップデートが完了しました。\r\n電源を入れなおしてください。",
                                                     7,  20, 133,  27, kCentred},
    {1006,  K::Static,       "Ver.x.xx-->Ver.x.xx",  7,  52, 133,   8, kCentred},
};

constexpr std::uint32_t kOwnWindow = kTitleBar | kMinimiseBox | kVisibleOnCreate | kTaskbarEntry;

// Every window is of fixed size; only the main screen's caption lacks a minimise box.
constexpr std::array<LayoutSpec, 6> kLayouts = {{
    {kLayoutTerms,    "Updater", 251, 181, kOwnWindow,  kFont, kFontPoints, kTerms},
    {kLayoutVersion,  "",        218,  55, kNoTitleBar, kFont, kFontPoints, kVersion},
    {kLayoutMain,     "Updater", 251, 183, kTitleBar,   kFont, kFontPoints, kMain},
    {kLayoutNotice,   "Updater", 251, 181, kTitleBar | kMinimiseBox, kFont, kFontPoints, kNotice},
    {kLayoutTransfer, "",        130,  87, kNoTitleBar, kFont, kFontPoints, kTransfer},
    {kLayoutResult,   "",        147, 102, kNoTitleBar, kFont, kFontPoints, kResult},
}};

}  // namespace

const LayoutSpec& layout(int id) {
  for (const LayoutSpec& ctl : kLayouts) {
    if (ctl.id == id) return ctl;
  }
  // Every id the program asks for exists; an unknown id is a programming error, so fall back to the
  // main screen rather than read outside the table.
  return kLayouts[2];
}

}  // namespace res
