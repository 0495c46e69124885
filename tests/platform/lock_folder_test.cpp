// The lock's folder on the disk: a fallback folder that another user made first is never used, and
// the line said names it, its owner and the way out; and the lock file it holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/lock_file.h"
#include "platform/lock_folder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(LockFolder, AFallbackFolderAnotherUserMadeFirstIsNeverUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder another user owns needs root";
  test_support::ScratchDir scratch(test_support::ScratchDir::Aside, "lock-folder");
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path squatted = scratch / ("updater-" + std::to_string(::getuid()));
  ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
  constexpr uid_t kSomeoneElse = 54321;
  ASSERT_EQ(::chown(squatted.c_str(), kSomeoneElse, kSomeoneElse), 0);
  ::chmod(squatted.c_str(), 0777);  // open to all, as a squatter would leave it to lure the lock in

  test_support::ScopedEnv tmp("TMPDIR", scratch.path().string());
  for (const char* runtime : {static_cast<const char*>(nullptr), "relative/run"}) {
    SCOPED_TRACE(runtime ? runtime : "unset");
    test_support::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
    std::string problem;
    EXPECT_EQ(platform::chooseLockFolder("", problem), "");
    EXPECT_NE(problem.find(squatted.string() + " is not this user's own private folder: it belongs to "),
              std::string::npos)
        << problem;
    EXPECT_NE(problem.find("it belongs to uid 54321;"), std::string::npos) << problem;
    EXPECT_NE(problem.find(runtime ? "XDG_RUNTIME_DIR (relative/run) is not an absolute path"
                                   : "XDG_RUNTIME_DIR is not set"),
              std::string::npos)
        << problem;
    EXPECT_NE(problem.find("set XDG_RUNTIME_DIR to a folder of your own"), std::string::npos) << problem;
    EXPECT_NE(problem.find("or an administrator remove it"), std::string::npos) << problem;
    EXPECT_TRUE(fs::is_empty(squatted)) << "nothing is made in it";
  }
}

}  // namespace

// The holder's line is written over the last one's and the file cut to it: a second start names this
// holder, whatever longer line an earlier one left.
TEST(LockFolder, TheHolderWritesItselfOverALongerLineLeftBefore) {
  test_support::ScratchDir scratch(test_support::ScratchDir::Aside, "lock-file");
  const fs::path lock = scratch / "updater.lock";
  {
    platform::LockFileClaim earlier = platform::claimLockFile(lock.string(), ::getuid(), "display :0 of a long session name");
    ASSERT_EQ(earlier.result, platform::LockFileClaim::Result::Held);
    ::close(earlier.fd);
  }
  platform::LockFileClaim claim = platform::claimLockFile(lock.string(), ::getuid());
  ASSERT_EQ(claim.result, platform::LockFileClaim::Result::Held);
  const std::string line = "pid " + std::to_string(::getpid()) + "\n";
  EXPECT_EQ(fs::file_size(lock), line.size());
  platform::LockFileClaim second = platform::claimLockFile(lock.string(), ::getuid());
  EXPECT_EQ(second.result, platform::LockFileClaim::Result::HeldElsewhere);
  EXPECT_EQ(second.holder, "pid " + std::to_string(::getpid()));
  ::close(claim.fd);
}
