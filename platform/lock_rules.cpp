/*
 * Compares the type and owner in a stat result, and for folders the write bits, and turns the
 * outcome into the caller's next step. A null pointer stands for an empty path entry.
 */
#include "platform/lock_rules.h"

namespace platform {
namespace {

Entry entryOfKind(const struct stat* info, uid_t uid, mode_t kind) {
  if (!info) return Entry::Missing;
  // lstat() reports a link as a link, so a link is never of the kind wanted.
  return (info->st_mode & S_IFMT) == kind && info->st_uid == uid ? Entry::Own : Entry::Foreign;
}

}  // namespace

bool ownPrivateFolder(const struct stat& info, uid_t uid) {
  // Reading by others is allowed, writing is not: 0755 passes, 0775 fails on the group's write
  // bit.
  return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

FolderStep fallbackFolderStep(const struct stat* info, uid_t uid) {
  if (!info) return FolderStep::Make;
  return ownPrivateFolder(*info, uid) ? FolderStep::Use : FolderStep::Refuse;
}

Entry lockFileEntry(const struct stat* info, uid_t uid) { return entryOfKind(info, uid, S_IFREG); }

Entry socketEntry(const struct stat* info, uid_t uid) { return entryOfKind(info, uid, S_IFSOCK); }

SocketStep socketStep(const struct stat* info, uid_t uid, bool lockHeld) {
  // Without the lock, a socket of this user may belong to a running instance, so it is not even
  // judged.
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
