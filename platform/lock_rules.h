#pragma once
// What the single-instance lock may trust, judged from an lstat() result and the user's id alone: a
// folder, lock file or socket that someone else could make, swap or remove would let them hold the
// lock for this user or take it away (two instances at once). Nothing here touches the disk.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace platform {

// The user's own folder, not a link, that no one else may write to (so no one else may add, rename
// or remove what is in it).
bool ownPrivateFolder(const struct stat& info, uid_t uid);

// The fallback folder: used when it is the user's own private folder, made when missing; anything
// else stands in the way and is left as it is.
enum class FolderStep { Use, Make, Refuse };
FolderStep fallbackFolderStep(const struct stat* info, uid_t uid);  // info null: nothing there

// The one line said when the fallback folder `folder` stands in the way (fallbackFolderStep() said
// Refuse): what stands there and whose it is (`owner`: the owner's user name, may be empty), why the
// runtime folder was not used (`runtime`: "XDG_RUNTIME_DIR is not set", ...), and what to do.
std::string refusedFallbackText(const std::string& folder, const struct stat& info, uid_t uid,
                                const std::string& owner, const std::string& runtime);

// What stands at the lock file's or the socket's path.
enum class Entry { Missing, Own, Foreign };  // Own: the user's, of the kind wanted, not a link
Entry lockFileEntry(const struct stat* info, uid_t uid);
Entry socketEntry(const struct stat* info, uid_t uid);

// What the one who holds the lock does at the socket's path before listening there. Only our own
// socket is removed, and only while we hold the lock: its listener can then only have ended.
enum class SocketStep { Listen, RemoveStaleThenListen, LeaveAlone };
SocketStep socketStep(const struct stat* info, uid_t uid, bool lockHeld);

}  // namespace platform
