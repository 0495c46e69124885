/*
 * Gathers facts from the disk and the environment for the rules in lock_rules.h and acts on their
 * verdict. A folder given by the caller is final, so refusing it ends the search, while an
 * unsuitable runtime folder only moves the search on to the fallback. Nothing is remembered
 * between calls: chooseLockFolder() reads the environment and the entries afresh, and the helpers
 * for the owner's name and the runtime folder serve only the refusal text.
 */
#include "platform/lock_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/lock_rules.h"

namespace platform {

// Every lstat() failure gives none, not just a missing entry. For the fallback folder that leads
// to mkdir(), whose own error then tells the user the reason.
std::optional<struct stat> entryAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

namespace {

bool privateFolder(const std::string& path, uid_t uid) {
  const auto info = entryAt(path);
  return info && ownPrivateFolder(*info, uid);
}

std::string notPrivate(const std::string& folder) {
  return "no single-instance lock: " + folder + " is not this user's own private folder";
}

std::string userName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // An id without an entry returns 0 with `found` null, so both are tested; refusedFallbackText()
  // shows the bare uid for an empty name.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

// Why the runtime folder was passed over.
std::string runtimeNote() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return "XDG_RUNTIME_DIR is not set";
  if (runtime[0] != '/') return std::string("XDG_RUNTIME_DIR (") + runtime + ") is not an absolute path";
  return std::string("XDG_RUNTIME_DIR (") + runtime + ") is not this user's own private folder";
}

// The temporary folder as the desktop windows find it: $TMPDIR or /tmp, with links resolved.
std::string temporaryFolder() {
  const char* env = std::getenv("TMPDIR");
  const std::string named = env && *env ? env : "/tmp";
  char resolved[PATH_MAX];
  // Resolving also makes a relative $TMPDIR absolute. A name that leads to no folder falls back to
  // plain /tmp.
  if (::realpath(named.c_str(), resolved) != nullptr) {
    struct stat info {};
    if (::stat(resolved, &info) == 0 && S_ISDIR(info.st_mode)) return resolved;
  }
  return "/tmp";
}

}  // namespace

std::string chooseLockFolder(const std::string& given, std::string& problem) {
  const uid_t uid = ::getuid();
  if (!given.empty()) {
    if (privateFolder(given, uid)) return given;
    problem = notPrivate(given);
    return {};
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    if (privateFolder(runtime, uid)) return runtime;
  }
  const std::string fallback = temporaryFolder() + "/updater-" + std::to_string(uid);
  auto info = entryAt(fallback);
  if (fallbackFolderStep(orNull(info), uid) == FolderStep::Make) {
    // EEXIST means something appeared since the lstat() above, perhaps another start making the
    // same folder, so it is not a failure yet.
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
      problem = "no single-instance lock: cannot make " + fallback + ": " + std::strerror(errno);
      return {};
    }
    info = entryAt(fallback);  // whatever stands there now, made by us or not, is judged again
  }
  if (fallbackFolderStep(orNull(info), uid) == FolderStep::Use) return fallback;
  // The entry may have vanished again by now; with no owner or mode to describe, the shorter text
  // is used.
  problem = info ? refusedFallbackText(fallback, *info, uid, userName(info->st_uid), runtimeNote()) : notPrivate(fallback);
  return {};
}

}  // namespace platform
