/*
 * Finds the folder of the user's update record and prints the record from it. Loading comes first,
 * and only its failure gives status 1; the lines then go out unchanged or are parsed into a table.
 * An empty record counts as success.
 */
#include "updater/history_command.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/stderr_text.h"
#include "record/history_table.h"
#include "record/record_file.h"

namespace updater {

std::filesystem::path recordFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; home ends up null when the user has no passwd entry either.
  if (!home || !*home) {
    const struct passwd* user = ::getpwuid(::getuid());
    home = user ? user->pw_dir : nullptr;
  }
  return record::stateFolder(std::getenv("XDG_STATE_HOME"), home);
}

int printHistory(const std::filesystem::path& folder, bool asStored, std::ostream& out, std::ostream& err) {
  const record::RecordFile file(folder);
  std::vector<std::string> lines;
  std::string why;
  if (!file.load(lines, why)) {
    err << "updater: the update record cannot be read (" << platform::stderrText(why) << ")\n";
    return 1;
  }
  // Ahead of the empty check, so an empty record prints nothing here.
  if (asStored) {
    for (const std::string& line : lines) out << line << '\n';
    return 0;
  }
  const std::vector<record::Json> entries = record::RecordFile::entries(lines);
  if (entries.empty()) {
    out << "No update has been recorded (" << file.path().string() << ").\n";
    return 0;
  }
  record::printHistory(entries, out);
  out << "\nRecord: " << file.path().string() << "; the traces of the last updates beside it.\n";
  return 0;
}

}  // namespace updater
