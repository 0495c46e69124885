/*
 * Words one stored entry for the user whose last update never ended. interruptedText builds a
 * message of several lines in one of two languages, and interruptedLine puts the same facts in one
 * English line. Both describe the drive through driveText and the start through timeText, and both
 * choose their wording by downloadEnded.
 */
#include "record/interrupted_notice.h"

namespace record {

namespace {

// Recorder::downloadEnded stores "ended" once the transfer is over, before any verification. Any
// other value, or none, counts as stopped during the download.
bool downloadEnded(const Json& entry) { return entry.value("download", "") == "ended"; }

}  // namespace

// Empty when the object or the key is missing or of another type, so callers need only test for an
// empty string.
std::string field(const Json& entry, const char* object, const char* key) {
  const auto part = entry.find(object);
  if (part == entry.end() || !part->is_object()) return {};
  const auto value = part->find(key);
  return value != part->end() && value->is_string() ? value->get<std::string>() : std::string();
}

std::string timeText(const std::string& iso) {
  // 2026-12-31T17:42:34Z
  if (iso.size() != 20 || iso[10] != 'T' || iso[19] != 'Z') return iso;
  // The length test above keeps these positions in range. Text of another shape, such as the empty
  // string of a missing start, is returned unchanged.
  return iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC";
}

std::string driveText(const Json& entry) {
  std::string text = field(entry, "drive", "vendor");
  const std::string product = field(entry, "drive", "product");
  if (!product.empty()) text += (text.empty() ? "" : " ") + product;
  // As the drive list names the address.
  text += ", SCSI Port" + std::to_string(entry.value("adapter", 0)) + " ID" + std::to_string(entry.value("target", 0));
  const std::string node = field(entry, "backend", "node");
  const std::string address = field(entry, "backend", "address");
  // A node decides first, with its address if there is one. Without a node only the kind
  // "emulated" is named; another kind adds nothing.
  if (!node.empty()) {
    text += " (" + node + (address.empty() ? "" : ", " + address) + ")";
  } else if (field(entry, "backend", "kind") == "emulated") {
    text += " (emulated)";
  }
  return text;
}

namespace {

// The message's phrases in one language.
struct Phrases {
  // kEnglish and kJapanese fill these by position, so a field added or moved here must change in
  // both.
  const char* opening;
  // Labels carry their own blanks and commas, as these differ by language; interruptedText adds
  // only the line ends.
  const char* drive;
  const char* revision;
  const char* started;
  const char* duringDownload;
  const char* beforeVerification;
  const char* advice;
};

constexpr Phrases kEnglish{
    "The last firmware update did not finish.",
    "Drive: ",
    ", revision ",
    "Started: ",
    "It stopped during the download.",
    "The download ended; the program stopped before the verification.",
    "Run the update again on that drive. If the drive no longer answers, shut down the system and turn off "
    "and on the power, then run the update again.",
};

constexpr Phrases kJapanese{
    "前回のファームウェアのアップデートは完了していません。",
    "ドライブ: ",
    "、リビジョン ",
    "開始: ",
    "ダウンロードの途中で止まりました。",
    "ダウンロードは終わりましたが、確認の前に止まりました。",
    "そのドライブでもう一度アップデートを実行してください。ドライブが応答しない場合は、"
    "システムをシャットダウンして電源を入れなおしてから、もう一度実行してください。",
};

}  // namespace

std::string interruptedText(const Json& entry, bool japanese) {
  const Phrases& p = japanese ? kJapanese : kEnglish;
  return std::string(p.opening) + "\r\n" + p.drive + driveText(entry) + p.revision + field(entry, "drive", "revision") +
         "\r\n" + p.started + timeText(entry.value("started", "")) + "\r\n" +
         (downloadEnded(entry) ? p.beforeVerification : p.duringDownload) + "\r\n\r\n" + p.advice;
}

std::string interruptedLine(const Json& entry, const std::string& recordPath) {
  return "the update of " + driveText(entry) + " begun " + timeText(entry.value("started", "")) +
         (downloadEnded(entry) ? " stopped before its verification" : " stopped during the download") +
         "; run the update again on that drive, and power-cycle the drive first if it no longer answers (" +
         recordPath + ")";
}

}  // namespace record
