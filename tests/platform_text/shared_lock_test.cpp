// A run in a terminal and one in windows keep each other out: the same lock file, whichever holds it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/qt/single_instance.h"
#include "platform/text/instance_lock.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Both holders live in one process, so the lock has to refuse a second claim even there. One that
// belongs to the process as a whole, such as an fcntl record lock, would let it through.
TEST(SharedLock, TheTerminalAndTheWindowsTakeTheSameLock) {
  const test_support::ScratchDir dir(test_support::ScratchDir::Aside, "updater-shared-lock");
  const fs::path& scratch = dir.path();
  ::mkdir((scratch / "tmp").c_str(), 0700);
  ::setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
  // TMPDIR stays set in both passes, so only the presence of XDG_RUNTIME_DIR changes the folder to
  // choose.
  for (bool runtime : {true, false}) {
    SCOPED_TRACE(runtime ? "runtime folder" : "temporary folder");
    if (runtime) {
      ::mkdir((scratch / "run").c_str(), 0700);
      ::setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    {
      // The block ends this holder's life: the terminal's claim below it must get Only, which
      // needs the lock to be free again.
      platform::qt::SingleInstance windows(QStringLiteral("updater"));
      ASSERT_EQ(windows.claim([] {}), platform::qt::SingleInstance::Claim::Only);
      platform::text::InstanceLock terminal("updater");
      EXPECT_EQ(terminal.lockPath(), windows.lockPath().toStdString());
      EXPECT_EQ(terminal.claim(), platform::text::InstanceLock::Claim::Second);
    }
    platform::text::InstanceLock terminal("updater");
    ASSERT_EQ(terminal.claim(), platform::text::InstanceLock::Claim::Only);
    platform::qt::SingleInstance windows(QStringLiteral("updater"));
    EXPECT_EQ(windows.claim([] {}), platform::qt::SingleInstance::Claim::Second);
  }
}

}  // namespace

// The tests use a Qt class, so the application object is built first and outlives them all.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
