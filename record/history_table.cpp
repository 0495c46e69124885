/*
 * Turns stored entries into rows of seven text cells and prints them in aligned columns. rowOf
 * fills a row from one entry, with fallbacks for missing values; printHistory then goes over the
 * rows twice, once to find each column's width, heading included, and once to pad and write.
 * Entries should come from RecordFile::entries, since value() throws on a field of another type.
 */
#include "record/history_table.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <string>

#include "platform/stderr_text.h"
#include "record/interrupted_notice.h"

namespace record {

namespace {

constexpr std::size_t kColumns = 7;
using Row = std::array<std::string, kColumns>;

// A signal's name comes before the plain ending, so such a run shows as SIGTERM, say. An entry
// without "end" shows as "unfinished".
std::string endingText(const Json& entry) {
  const std::string end = entry.value("end", "");
  if (end == "signal") return entry.value("signal", "signal");
  if (end == "finished" && entry.value("download", "") == "not begun") return "nothing sent";
  return end.empty() ? "unfinished" : end;
}

std::string statusText(const Json& entry) {
  const auto status = entry.find("status");
  // An attempt cut off during its download was stored before it had a status, and shows "-".
  if (status == entry.end() || !status->is_number_integer()) return "-";
  return std::to_string(status->get<int>()) + " " + entry.value("meaning", "");
}

std::string driveCell(const Json& entry) {
  std::string where = field(entry, "backend", "node");
  if (where.empty()) where = field(entry, "backend", "kind");
  return field(entry, "drive", "product") + " " + std::to_string(entry.value("adapter", 0)) + ":" +
         std::to_string(entry.value("target", 0)) + " " + where;
}

// Every cell comes from the record, and so from a drive or a file: a terminal shows it, it does not act
// on it.
Row rowOf(const Json& entry) {
  const std::string verified = entry.value("verified", "");
  Row row{timeText(entry.value("started", "")),
          driveCell(entry),
          field(entry, "drive", "revision"),
          verified.empty() ? "-" : verified,
          field(entry, "image", "version") + " " + field(entry, "image", "class"),
          endingText(entry),
          statusText(entry)};
  for (std::string& cell : row) cell = platform::stderrText(cell);
  return row;
}

}  // namespace

void printHistory(const std::vector<Json>& entries, std::ostream& out) {
  std::vector<Row> rows{{"STARTED", "DRIVE", "BEFORE", "AFTER", "IMAGE", "ENDED", "STATUS"}};
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) rows.push_back(rowOf(*entry));
  std::array<std::size_t, kColumns> width{};
  for (const Row& row : rows)
    for (std::size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], row[c].size());
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      line += row[c];
      // Pads to the widest cell plus two blanks: STARTED (7) above a time of 23 characters gets 23
      // - 7 + 2 = 18. The last column gets none.
      if (c + 1 < kColumns) line += std::string(width[c] - row[c].size() + 2, ' ');
    }
    out << line << '\n';
  }
}

}  // namespace record
