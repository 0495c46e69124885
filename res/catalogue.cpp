// The built-in message catalogue: the string table of the program, row id then text.
#include "res/catalogue.h"

#include <utility>

#include "res/terms_text.h"

namespace res {
namespace {

// One table entry. The view refers to a string literal, which lives as long as the program and
// lets the table be constexpr; the catalogue makes its own copies.
struct Row {
  int id;
  std::string_view text;
};

// Rows 101-165. Ids 117, 118, 147 and 148 have no row.
constexpr Row kStringTable[] = {
    {101, "Version information(Updater) (&A)..."},
    {102, "Agree"},
    {103, "Cancel"},
    {104, "同意されませんとアップデートはできません"},
    {105, "You can't update!"},
    {106, "Next"},
    {107, "Cancel"},
    {108, "Please follow the instructions below, otherwise a system problem may occur.\n"},
    {109, "Update stopped!"},
    {110, "ファームウェアのアップデートを中止します"},
    {111, "Update"},
    {112, "The following drive is found.\r\nSelect the target drive, then click \"Update\"."},
    {113, "該当ドライブが見つかりませんでした。\r\n電源、SCSIケーブル等を点検し、\r\nドライブとPCの電源を入れ直してください。"},
    {114, "No target drive is found.\r\nPlease make sure that the power is on and the interface cable is properly connected.\r\nPlease shut down the system and turn off and on the power."},
    {115, "ドライブを選択してから実行ボタンを押してください"},
    {116, "Please click the \"Update\" button after selecting the drive."},
    {119, "最新ファームウェアのドライブです。\r\nアップデートする必要はありません。"},
    {120, "The selected drive's firmware is the latest version!"},
    {121, "VESK Updaterを終了しますか？"},
    {122, "Close Updater?"},
    {123, "Disable 'Auto insert notification'! \r\nAre you sure to execute it?"},
    {124, "アップデート中です・・・\r\n電源を切らないでください。"},
    {125, "Updating......... \r\n Do not turn off the power."},
    {126, "アップデートできませんでした。"},
    {127, "The firmware update has failed."},
    {128, "The firmware has been updated.\r\nPlease shut down the system\r\n and turn off and on the power."},
    {129, "Quit"},
    {130, "Japanese"},
    {131, "English"},
    {132, "はい"},
    {133, "いいえ"},
    {134, "アップデートできませんでした。"},
    {135, "The firmware update has failed."},
    {136, "If you agree with the term this license, click \"Agree\" to update the firmware. If you do not agree, click \"Cancel\"."},
    {137, "この使用承諾契約書に同意されますか？[はい]を選ぶとアップデートできます。[いいえ]を選ぶとこのソフトは終了します。"},
    {138, "Proceed"},
    {139, "OK"},
    {140, "The following drives are found. Select the target drive, then click \"Update\"."},
    {141, "\r\nWARNING:\r\n1. Disable the 'Auto insert notification' of the CD ROM drive.\r\n2. Close all other applications.\r\n3. Do not turn the power off while updating the firmware. \r\n4. Do not abort the program."},
    {142, "注意事項\r\n1. CD ROMの自動挿入を切ってください。\r\n2. 他のアプリケーションは終了させてください。\r\n3. アップデート実行中は電源を切らないでください。\r\n4. アップデートを中断しないでください。"},
    {143, "メディアを取り出してください。"},
    {144, "Please take out the media."},
    {145, "トレイをクローズしてください。"},
    {146, "Close the tray."},
    {149, "CDRFIRM.BIN"},
    {150, "RQ-1400"},
    {151, "RQ-1450"},
    {152, "KV930    "},
    {153, "\r\n  ドライブとPCの電源を入れ直してください。"},
    {154, "To activate the new firmware,\r\nplease shut down the system\r\n and turn off and on the power."},
    {155, "KOLVAR   "},
    {156, "KV730   "},
    {157, "196105"},
    {158, "196113"},
    {159, "KOLVAR   "},
    {160, "KV930   "},
    {161, "KOLVAR   "},
    {162, "KV930   "},
    {163, "2KQ9"},
    {164, "アップデートできませんでした。"},
    {165, "Update failed!"},
};

// Fills the catalogue through the same setters a rehearsal uses. A repeated id in the table would
// silently keep the later text. Both terms ids receive the same bytes. They live in a map of their
// own, so terms 141 and 142 do not collide with rows 141 and 142, the precautions.
Catalogue makeBuiltIn() {
  Catalogue cat;
  for (const Row& row : kStringTable) cat.setRow(row.id, std::string(row.text));
  cat.setTerms(kTermsJapanese, std::string(kTermsOfUse));
  cat.setTerms(kTermsEnglish, std::string(kTermsOfUse));
  return cat;
}

}  // namespace

// Built on the first call and shared by all later ones; the language makes that first call safe
// across threads. The reference is const, so replacing rows takes a copy of the catalogue.
const Catalogue& Catalogue::builtIn() {
  static const Catalogue cat = makeBuiltIn();
  return cat;
}

// A missing row and an empty one look the same to the caller. The view points into the stored
// string and holds until that row is replaced or removed; changes to other rows leave it valid, as
// map nodes do not move. Padding is kept: row 152 ends in four spaces.
std::string_view Catalogue::text(int id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? std::string_view{} : std::string_view{it->second};
}

// The ids go by language, not by number. For the precautions, pair(142, 141, 411) gives row 142,
// while 200 or any other code gives row 141.
std::string_view Catalogue::pair(int japaneseId, int englishId, int language) const {
  return text(language == kLanguageJapanese ? japaneseId : englishId);
}

// Unlike text(), this tells a removed entry (nullopt) from one stored with no bytes (an empty
// span). The span borrows the stored string, so setTerms or removeTerms on the same id ends its
// validity.
std::optional<std::span<const std::uint8_t>> Catalogue::terms(int id) const {
  auto it = terms_.find(id);
  if (it == terms_.end()) return std::nullopt;
  const std::string& bytes = it->second;
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Adds the row when the id is new and replaces it otherwise; no id is refused.
void Catalogue::setRow(int id, std::string text) { rows_[id] = std::move(text); }
// Removing an absent id does nothing. Afterwards text() gives the empty text for it.
void Catalogue::removeRow(int id) { rows_.erase(id); }
void Catalogue::setTerms(int id, std::string bytes) { terms_[id] = std::move(bytes); }
void Catalogue::removeTerms(int id) { terms_.erase(id); }

}  // namespace res
