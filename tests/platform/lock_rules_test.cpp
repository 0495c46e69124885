// The decisions of the single-instance lock over what lstat() reports, for users and files that the
// test machine cannot have: another user's folder, lock file or socket.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include "platform/lock_rules.h"

namespace platform {
namespace {

// The rules get the user and the file's details as plain values, so neither uid has to exist on
// the machine. Neither is 0, which keeps the folder of root a case of its own.
constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1001;

// The mode must carry the file type bits as lstat() gives them, such as S_IFDIR | 0700. All other
// fields stay zero, so a rule that came to read one of them would need it set here.
struct stat made(mode_t mode, uid_t owner) {
  struct stat info {};
  info.st_mode = mode;
  info.st_uid = owner;
  return info;
}

// Null stands for a path where nothing exists. The pointer leads into the optional itself, so that
// must outlive its use, as the table rows do.
const struct stat* orNull(const std::optional<struct stat>& info) { return info ? &*info : nullptr; }

TEST(LockRules, FoldersTheLockMayLiveIn) {
  struct Case {
    const char* what;
    std::optional<struct stat> info;
    bool privateFolder;  // fit as the runtime folder or a given folder
    FolderStep fallback;
  };
  // 0720 and 0702 each add a single write bit, so a check that forgot the group or the others
  // would fail one row, while 0755 shows that reading by others is allowed. The regular file has a
  // harmless 0600, so only its type can refuse it.
  const Case cases[] = {
      {"own folder 0700", made(S_IFDIR | 0700, kUser), true, FolderStep::Use},
      {"own folder 0755", made(S_IFDIR | 0755, kUser), true, FolderStep::Use},
      {"own folder 0777", made(S_IFDIR | 0777, kUser), false, FolderStep::Refuse},
      {"own folder 1777", made(S_IFDIR | 01777, kUser), false, FolderStep::Refuse},
      {"own folder 0720", made(S_IFDIR | 0720, kUser), false, FolderStep::Refuse},
      {"own folder 0702", made(S_IFDIR | 0702, kUser), false, FolderStep::Refuse},
      {"folder of another uid 0700", made(S_IFDIR | 0700, kOther), false, FolderStep::Refuse},
      {"folder of root 0700", made(S_IFDIR | 0700, 0), false, FolderStep::Refuse},
      {"own symlink", made(S_IFLNK | 0777, kUser), false, FolderStep::Refuse},
      {"own regular file", made(S_IFREG | 0600, kUser), false, FolderStep::Refuse},
      {"missing", std::nullopt, false, FolderStep::Make},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ownPrivateFolder takes an existing entry, so the missing row's privateFolder value is never
    // compared.
    if (c.info) {
      EXPECT_EQ(ownPrivateFolder(*c.info, kUser), c.privateFolder);
    }
    EXPECT_EQ(fallbackFolderStep(orNull(c.info), kUser), c.fallback);
  }
}

TEST(LockRules, WhatStandsAtTheLockAndTheSocket) {
  struct Case {
    const char* what;
    std::optional<struct stat> info;
    // Each entry is judged twice, as if it stood at the lock's path and then at the socket's: our
    // own regular file is Own for the first and Foreign for the second.
    Entry lock;
    Entry socket;
    SocketStep holding;  // what the holder of the lock does at the socket's path
  };
  const Case cases[] = {
      {"missing", std::nullopt, Entry::Missing, Entry::Missing, SocketStep::Listen},
      {"own lock file", made(S_IFREG | 0600, kUser), Entry::Own, Entry::Foreign, SocketStep::LeaveAlone},
      {"lock file of another uid", made(S_IFREG | 0600, kOther), Entry::Foreign, Entry::Foreign,
       SocketStep::LeaveAlone},
      {"stale socket of our own", made(S_IFSOCK | 0700, kUser), Entry::Foreign, Entry::Own,
       SocketStep::RemoveStaleThenListen},
      {"socket of another uid", made(S_IFSOCK | 0777, kOther), Entry::Foreign, Entry::Foreign,
       SocketStep::LeaveAlone},
      {"own symlink", made(S_IFLNK | 0777, kUser), Entry::Foreign, Entry::Foreign, SocketStep::LeaveAlone},
      {"own folder", made(S_IFDIR | 0700, kUser), Entry::Foreign, Entry::Foreign, SocketStep::LeaveAlone},
      {"own FIFO", made(S_IFIFO | 0600, kUser), Entry::Foreign, Entry::Foreign, SocketStep::LeaveAlone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lockFileEntry(orNull(c.info), kUser), c.lock);
    EXPECT_EQ(socketEntry(orNull(c.info), kUser), c.socket);
    // Holding the lock means no other instance is running, so a socket of our own is a leftover
    // and may be removed before listening.
    EXPECT_EQ(socketStep(orNull(c.info), kUser, true), c.holding);
    // Without the lock, a socket of our own is a running instance's: nothing is ever removed.
    EXPECT_EQ(socketStep(orNull(c.info), kUser, false), SocketStep::LeaveAlone);
  }
}

// The line said when the fallback folder is in the way names it, whose it is and what to do.
TEST(LockRules, AFallbackFolderInTheWayIsNamedWithItsOwnerAndTheRemedy) {
  // The expected text below spells out both strings again, so a change here must be made there
  // too.
  const std::string folder = "/tmp/updater-1000";
  const std::string runtime = "XDG_RUNTIME_DIR is not set";
  struct Case {
    const char* what;
    struct stat info;
    const char* says;    // what stands there
    const char* remedy;  // who removes it
  };
  // The remedy follows the owner: our own entry gets the rm command, another user's gets that user
  // or an administrator. The link's 0777 is not reported as a mode others may write to, because
  // its type is named instead.
  const Case cases[] = {
      {"another user's folder", made(S_IFDIR | 0700, kOther), "it belongs to bob (uid 1001)",
       "or have bob (uid 1001) or an administrator remove it"},
      {"another user's link", made(S_IFLNK | 0777, kOther), "a symbolic link owned by bob (uid 1001)",
       "or have bob (uid 1001) or an administrator remove it"},
      {"own folder others may write to", made(S_IFDIR | 0777, kUser), "others may write to it (mode 0777)",
       "or remove it (rm -r /tmp/updater-1000) and start again"},
      {"own regular file", made(S_IFREG | 0600, kUser), "not a folder",
       "or remove it (rm -r /tmp/updater-1000) and start again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = refusedFallbackText(folder, c.info, kUser, c.info.st_uid == kOther ? "bob" : "me", runtime);
    // A search backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this.
    EXPECT_EQ(text.rfind("no single-instance lock: /tmp/updater-1000 is not this user's own private folder: " +
                             std::string(c.says) + "; XDG_RUNTIME_DIR is not set; the updater does not use it: set "
                             "XDG_RUNTIME_DIR to a folder of your own that only you may write to, ",
                         0),
              0u)
        << text;
    EXPECT_TRUE(text.ends_with(c.remedy)) << text;
  }
}

}  // namespace
}  // namespace platform
