#pragma once
// Where the single-instance lock lives, the same for the windows and the terminal: the folder given
// (a rehearsal's or a test's own), else the runtime folder when it is the user's own private folder,
// else updater-<uid> in the temporary folder, made 0700 when missing.
#include <sys/stat.h>

#include <optional>
#include <string>

namespace platform {

// What stands at a path, a link judged as the link itself; none when nothing does. `orNull` gives the
// rules of lock_rules.h their pointer.
std::optional<struct stat> entryAt(const std::string& path);
inline const struct stat* orNull(const std::optional<struct stat>& info) { return info ? &*info : nullptr; }

// The folder to use; empty, with `problem` saying why in one line, when the one that would be used is
// not this user's own private folder (the start then cannot tell whether it is the second).
std::string chooseLockFolder(const std::string& given, std::string& problem);

}  // namespace platform
