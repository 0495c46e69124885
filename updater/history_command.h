#pragma once
// `updater --history`: the update record of this user as a table, newest first, or as stored.
#include <filesystem>
#include <iosfwd>

namespace updater {

// The folder the record lives in: $XDG_STATE_HOME/updater, else the home folder's .local/state/updater.
std::filesystem::path recordFolder();

// Prints the record in `folder`; the exit status (0, or 1 when it cannot be read).
int printHistory(const std::filesystem::path& folder, bool asStored, std::ostream& out, std::ostream& err);

}  // namespace updater
