/*
 * Turns an lstat() result and a user id into verdicts, keeping no state; callers do the looking
 * and the acting. One test of private folders stands behind the folder decisions, and one test of
 * kind and owner serves lock file and socket alike. A null result stands for an empty path.
 */
#include "platform/lock_rules.h"

#include <cstdio>

namespace platform {
namespace {

// Permission bits play no part here, unlike for a folder: the user's own lock file with mode 0666
// is still Own.
Entry entryOfKind(const struct stat* info, uid_t uid, mode_t kind) {
  if (!info) return Entry::Missing;
  // lstat() reports a link as a link, so a link is never of the kind wanted.
  return (info->st_mode & S_IFMT) == kind && info->st_uid == uid ? Entry::Own : Entry::Foreign;
}

}  // namespace

// Only write access for group and others counts: 0755 passes although others can read it, while
// 0775 and 1777 do not, the sticky bit making no difference.
bool ownPrivateFolder(const struct stat& info, uid_t uid) {
  return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string refusedFallbackText(const std::string& folder, const struct stat& info, uid_t uid,
                                const std::string& owner, const std::string& runtime) {
  const bool ours = info.st_uid == uid;
  const std::string uidText = "uid " + std::to_string(info.st_uid);
  const std::string whose = owner.empty() ? uidText : owner + " (" + uidText + ")";
  std::string what;
  if (S_ISLNK(info.st_mode)) {
    what = "a symbolic link";
  } else if (!S_ISDIR(info.st_mode)) {
    what = "not a folder";
  } else if (ours) {
    // A real folder of the user's own is refused only for its write bits, so the mode is the
    // explanation. The mask leaves at most four octal digits, which fit the buffer: 040775 prints
    // as "0775".
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    what = std::string("others may write to it (mode ") + mode + ")";
  }
  // `what` is still empty only for a real folder of someone else: root's gives "it belongs to root
  // (uid 0)", while root's link gives "a symbolic link owned by root (uid 0)".
  if (!ours) what = what.empty() ? "it belongs to " + whose : what + " owned by " + whose;
  const std::string remove = ours ? "remove it (rm -r " + folder + ") and start again"
                                  : "have " + whose + " or an administrator remove it";
  return "no single-instance lock: " + folder + " is not this user's own private folder: " + what + "; " + runtime +
         "; the updater does not use it: set XDG_RUNTIME_DIR to a folder of your own that only you may write "
         "to, or " + remove;
}

FolderStep fallbackFolderStep(const struct stat* info, uid_t uid) {
  if (!info) return FolderStep::Make;
  return ownPrivateFolder(*info, uid) ? FolderStep::Use : FolderStep::Refuse;
}

Entry lockFileEntry(const struct stat* info, uid_t uid) { return entryOfKind(info, uid, S_IFREG); }

Entry socketEntry(const struct stat* info, uid_t uid) { return entryOfKind(info, uid, S_IFSOCK); }

SocketStep socketStep(const struct stat* info, uid_t uid, bool lockHeld) {
  // The lock is asked about before the entry, so without it even a missing socket is left to
  // whoever holds the lock.
  if (!lockHeld) return SocketStep::LeaveAlone;
  switch (socketEntry(info, uid)) {
    case Entry::Missing:
      return SocketStep::Listen;
    case Entry::Own:
      return SocketStep::RemoveStaleThenListen;
    case Entry::Foreign:
      break;
  }
  return SocketStep::LeaveAlone;
}

}  // namespace platform
