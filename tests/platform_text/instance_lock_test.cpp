// One updater per user, in a terminal too: the lock's folder by the desktop's rules, a second start,
// and what a start refuses to trust.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/text/instance_lock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace platform::text {
namespace {

namespace fs = std::filesystem;

using test_support::ScopedEnv;

// A scratch folder, with folders of the given modes made in it.
struct Scratch : test_support::ScratchDir {
  Scratch() : ScratchDir(Aside, "updater-text-lock") {}
  // mkdir's mode is reduced by the process's umask, so the mode is set again with chmod. Under a
  // umask of 022, a folder asked for as 0777 would otherwise end up as 0755 and the cases about
  // shared folders would test nothing.
  fs::path folder(const std::string& name, mode_t mode) const {
    const fs::path p = path() / name;
    ::mkdir(p.c_str(), 0700);
    ::chmod(p.c_str(), mode);
    return p;
  }
};

TEST(InstanceLock, TheFirstStartHoldsTheLockAndALaterOneIsTheSecondUntilItEnds) {
  Scratch scratch;
  const fs::path folder = scratch.folder("run", 0700);
  // Held by pointer so that the test can end this instance midway, with reset().
  auto first = std::make_unique<InstanceLock>("updater", folder.string());
  EXPECT_EQ(first->claim(), InstanceLock::Claim::Only);
  EXPECT_EQ(first->lockPath(), (folder / "updater.lock").string());
  InstanceLock second("updater", folder.string());
  EXPECT_EQ(second.claim(), InstanceLock::Claim::Second);
  // Being second is an ordinary outcome and leaves no problem text.
  EXPECT_EQ(second.problem(), "");
  // Destroying the holder releases the lock. The file remains, so the third start shows that a
  // leftover file does not count as a running instance.
  first.reset();
  InstanceLock third("updater", folder.string());
  EXPECT_EQ(third.claim(), InstanceLock::Claim::Only);
  EXPECT_TRUE(fs::is_regular_file(folder / "updater.lock")) << "the lock file stays between runs";
}

TEST(InstanceLock, ASecondStartAsksTheDesktopInstanceToComeToTheFront) {
  Scratch scratch;
  const fs::path folder = scratch.folder("run", 0700);
  InstanceLock running("updater", folder.string());
  ASSERT_EQ(running.claim(), InstanceLock::Claim::Only);
  // The desktop instance's socket next to the lock.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path has a small fixed size, 108 bytes on Linux, so the scratch folder's path has to stay
  // short.
  std::strcpy(address.sun_path, running.socketPath().c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Listening has to come before the second claim. The kernel then queues the connection and its
  // bytes until accept() below, so one thread can play both sides.
  ASSERT_EQ(::listen(listener, 1), 0);

  InstanceLock second("updater", folder.string());
  EXPECT_EQ(second.claim(), InstanceLock::Claim::Second);
  const int client = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(client, 0);
  // Zero-filled, and read with one byte to spare, so the text is terminated for the string
  // comparison.
  char said[16] = {};
  EXPECT_EQ(::read(client, said, sizeof said - 1), 5);
  EXPECT_STREQ(said, "raise");
  ::close(client);
  ::close(listener);
}

TEST(InstanceLock, TheLockLivesWhereNobodyElseCanTouchItOrNotAtAll) {
  Scratch scratch;
  const std::string uid = std::to_string(::getuid());
  struct Case {
    const char* name;
    mode_t runtime;             // 0: no runtime folder
    std::optional<mode_t> fallback;  // what already stands at tmp/updater-<uid>
    const char* folder;         // where the lock is, relative to the scratch folder; "" = none
  };
  // A folder ending in "updater-" gets the user's id added in the loop, as it is known only when
  // the test runs.
  const Case cases[] = {
      {"the runtime folder when it is private", 0700, std::nullopt, "run"},
      {"not a runtime folder others may write to", 0777, std::nullopt, "tmp/updater-"},
      {"no runtime folder: the fallback, made private", 0, std::nullopt, "tmp/updater-"},
      {"a fallback that is private already", 0, 0700, "tmp/updater-"},
      {"a fallback others may write to: no lock", 0, 0777, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Each case starts without the folders of the one before; otherwise a fallback made there
    // would already stand here.
    fs::remove_all(scratch.path() / "run", ec);
    fs::remove_all(scratch.path() / "tmp", ec);
    scratch.folder("tmp", 0700);
    if (c.runtime) scratch.folder("run", c.runtime);
    if (c.fallback) scratch.folder("tmp/updater-" + uid, *c.fallback);
    // Both variables are set before the lock is built without a folder, since it then has to find
    // one from the environment. They also keep the test away from the real runtime and temporary
    // folders of whoever runs it.
    ScopedEnv runtime("XDG_RUNTIME_DIR",
                      c.runtime ? std::optional<std::string>((scratch.path() / "run").string()) : std::nullopt);
    ScopedEnv tmp("TMPDIR", (scratch.path() / "tmp").string());
    InstanceLock lock("updater");
    const InstanceLock::Claim claim = lock.claim();
    std::string where = c.folder;
    if (where == "tmp/updater-") where += uid;
    if (where.empty()) {
      EXPECT_EQ(claim, InstanceLock::Claim::Unsafe);
      EXPECT_NE(lock.problem().find("updater-" + uid + " is not this user's own private folder"), std::string::npos)
          << lock.problem();
      EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp" / ("updater-" + uid))) << "nothing is made in it";
    } else {
      EXPECT_EQ(claim, InstanceLock::Claim::Only) << lock.problem();
      EXPECT_EQ(lock.lockPath(), (scratch.path() / where / "updater.lock").string());
      // Masked to the permission bits and compared exactly: the owner has full access and nobody
      // else any, also for a fallback the lock made itself.
      EXPECT_EQ(fs::status(scratch.path() / where).permissions() & fs::perms::all, fs::perms::owner_all);
    }
  }
}

TEST(InstanceLock, ALockFileThatIsALinkIsNotTrustedAndWhatItPointsAtIsLeftAlone) {
  Scratch scratch;
  const fs::path folder = scratch.folder("run", 0700);
  const fs::path target = scratch.path() / "elsewhere";
  // Makes an empty file for the link to point at, so the link is refused for being a link and not
  // because its target is missing.
  std::fclose(std::fopen(target.c_str(), "w"));
  fs::create_symlink(target, folder / "updater.lock");
  InstanceLock lock("updater", folder.string());
  EXPECT_EQ(lock.claim(), InstanceLock::Claim::Unsafe);
  EXPECT_NE(lock.problem().find("is not this user's own lock file"), std::string::npos) << lock.problem();
  // Still empty, so nothing was written through the link; the next check shows that the link was
  // not replaced by a file either.
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_TRUE(fs::is_symlink(folder / "updater.lock"));
}

}  // namespace
}  // namespace platform::text
