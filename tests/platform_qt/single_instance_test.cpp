// The single-instance lock on disk: which folder holds it, and that a start never uses, shares or
// removes what it cannot trust (another user's files, links, folders others may write to).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/qt/qt_platform.h"
#include "platform/qt/single_instance.h"
#include "tests/support/scoped_env.h"

namespace platform::qt {
namespace {

// The cases only need an owner who is not the user running the tests. giveAway() passes the same
// number as user and as group.
constexpr uid_t kOtherUser = 65534;

using test_support::ScopedEnv;

QByteArray local(const QString& path) { return QFile::encodeName(path); }

// Only root may give a file away; elsewhere the rows that need it are left out.
bool giveAway(const QString& path) { return ::lchown(local(path).constData(), kOtherUser, kOtherUser) == 0; }
// Finds out by doing it: a throwaway folder is handed over and the result counts, rather than a
// check for user id 0. So the answer is also right where a root user is refused the change of
// owner.
bool canGiveAway() {
  QTemporaryDir probe;
  return probe.isValid() && giveAway(probe.path());
}

// mkdir() cuts its mode by the process's umask, so the wanted mode is set by a chmod() afterwards.
// With a umask of 022, a plain mkdir() with 0777 would give 0755, and the cases about folders open
// to others would test a closed one.
bool makeFolder(const QString& path, mode_t mode) {
  return ::mkdir(local(path).constData(), 0700) == 0 && ::chmod(local(path).constData(), mode) == 0;
}

std::optional<sockaddr_un> addressOf(const QString& path) {
  const QByteArray name = local(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the closing null byte, which comes from the zeroed struct because
  // memcpy() copies the name alone. With the 108 bytes Linux gives sun_path, a name of 107 bytes
  // fits and one of 108 yields nothing.
  if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  return address;
}

// A socket file nobody listens on, as an instance that crashed leaves it.
bool makeSocketFile(const QString& path) {
  const auto address = addressOf(path);
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // bind() is what creates the file. listen() is never called and closing the descriptor does not
  // unlink the path, so the file stays behind and a connection to it is refused.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  ::close(fd);
  return bound;
}

bool makeFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly);
}

// What stands at a path: its inode and owner, or nothing.
struct Entry {
  bool exists = false;
  ino_t inode = 0;
  uid_t owner = 0;
  // Compares existence, inode and owner, not content: enough to notice an entry that was removed,
  // replaced or given away. Two missing entries are equal, which the planted-entry test relies on
  // for cases without a link target.
  bool operator==(const Entry&) const = default;
};
// lstat() describes a link itself rather than what it points at, so a link swapped for a file or
// folder shows up as a change.
Entry entryAt(const QString& path) {
  struct stat info {};
  if (::lstat(local(path).constData(), &info) != 0) return {};
  return {true, info.st_ino, info.st_uid};
}

// The kernel completes the connection as soon as the other end has called listen(), before any
// accept(). The check therefore works from the very thread that owns the server, without running
// its event loop.
bool listening(const QString& socketPath) {
  const auto address = addressOf(socketPath);
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  ::close(fd);
  return connected;
}

// The runtime and temporary folders are scratch folders of the test's own: the user's real lock is
// never touched, and what a test leaves goes away with it.
class SingleInstanceTest : public ::testing::Test {
 protected:
  // Depends on both TMPDIR and the user id: for user 1000 it ends in "/updater-1000". Nothing is
  // created here; a test that wants something at this path plants it first.
  QString fallback() const { return tmp.path() + QStringLiteral("/updater-%1").arg(::getuid()); }
  QString spare() const { return scratch.path(); }

  // The order of these members matters. The two environment guards below read the folders' paths
  // while they are constructed, so the folders must be declared first; they are then also
  // destroyed last.
  QTemporaryDir runtime;
  QTemporaryDir tmp;
  QTemporaryDir scratch;  // a private folder for whatever a case points a link at
  ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", local(runtime.path()).constData()};
  ScopedEnv tmpEnv{"TMPDIR", local(tmp.path()).constData()};
};

TEST_F(SingleInstanceTest, SecondStartAsksTheFirstToComeForward) {
  // The first instance's callback holds a reference to this counter, so it is declared before the
  // instance and outlives it.
  int raised = 0;
  SingleInstance first(QStringLiteral("updater-test-instance"));
  ASSERT_EQ(first.claim([&] { ++raised; }), SingleInstance::Claim::Only);
  EXPECT_TRUE(first.lockPath().startsWith(runtime.path()));
  struct stat socketInfo {};
  ASSERT_EQ(::lstat(local(first.serverName()).constData(), &socketInfo), 0);
  EXPECT_TRUE(S_ISSOCK(socketInfo.st_mode));
  // On Linux, connecting to a socket file takes write permission on it, so with 0600 other
  // ordinary users cannot send a request.
  EXPECT_EQ(socketInfo.st_mode & 0777, 0600u) << "no one else may ask";

  // The first instance's event loop runs until the request has come, or a bound a busy machine
  // does not reach (a guard against a hang, not a measurement).
  const auto untilRaised = [&](int count) {
    QDeadlineTimer guard(std::chrono::seconds(30));
    while (raised < count && !guard.hasExpired()) QTest::qWait(10);
  };

  SingleInstance second(QStringLiteral("updater-test-instance"));
  EXPECT_EQ(second.claim([] {}), SingleInstance::Claim::Second);
  untilRaised(1);
  EXPECT_EQ(raised, 1);

  // A request that arrives in pieces still counts, once.
  const auto address = addressOf(first.serverName());
  ASSERT_TRUE(address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
  ASSERT_EQ(::write(fd, "ra", 2), 2);
  // Runs the event loop between the two writes, so that the first instance can meet "ra" alone
  // before "ise" completes the word. Without the pause both pieces could be read as one.
  QTest::qWait(20);
  ASSERT_EQ(::write(fd, "ise", 3), 3);
  ::close(fd);
  untilRaised(2);
  // untilRaised(2) returns the moment the count reaches 2: one from the second start, one from the
  // split request. This extra wait gives a wrongly repeated call the time to show as 3.
  QTest::qWait(20);
  EXPECT_EQ(raised, 2);

  // Another program name is another lock.
  SingleInstance other(QStringLiteral("updater-test-other"));
  EXPECT_EQ(other.claim([] {}), SingleInstance::Claim::Only);
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheLockIsInAPrivateTmpFolder) {
  // Takes away the runtime folder the fixture had set. TMPDIR still points into the fixture's
  // scratch folder, so the fallback is made there and not in the machine's real one.
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  SingleInstance instance(QStringLiteral("updater-test-fallback"));
  EXPECT_EQ(instance.lockPath().toStdString(), (fallback() + QStringLiteral("/updater-test-fallback.lock")).toStdString());
  EXPECT_EQ(instance.claim([] {}), SingleInstance::Claim::Only);
  EXPECT_TRUE(instance.problem().isEmpty()) << instance.problem().toStdString();
  struct stat info {};
  ASSERT_EQ(::lstat(local(fallback()).constData(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "made for this user alone";
  EXPECT_TRUE(QFile::exists(instance.lockPath()));
}

// Qt is given the lock's folder as its runtime folder only where it would take it without a word:
// the variable unset, the folder this user's own and closed to everyone else.
TEST_F(SingleInstanceTest, TheLockFolderServesAsRuntimeFolderOnlyWhereQtTakesItSilently) {
  // The rule here is stricter than the one for holding the lock: a runtime folder with mode 0755
  // may hold the lock, as a later test shows, but a given folder with 0755 is not handed to Qt.
  const QString closed = scratch.path() + "/closed", readable = scratch.path() + "/readable",
                open = scratch.path() + "/open";
  ASSERT_TRUE(makeFolder(closed, 0700) && makeFolder(readable, 0755) && makeFolder(open, 0777));
  struct Case {
    const char* name;
    bool runtimeSet;
    QString given;
    QString expected;  // empty: left unset
  } cases[] = {
      {"a session's runtime folder stays", true, closed, runtime.path()},
      {"the fallback folder, made private", false, {}, fallback()},
      {"a given private folder", false, closed, closed},
      {"a folder others may read", false, readable, {}},
      {"a folder others may write to", false, open, {}},
  };
  for (const Case& c : cases) {
    // Set or cleared afresh for each case, because provideRuntimeFolder() changes the variable
    // itself and its result must not leak into the next case.
    ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeSet ? local(runtime.path()).constData() : nullptr);
    provideRuntimeFolder(c.given);
    // qgetenv() gives an empty array for an unset variable, which is how an empty expectation
    // matches "left unset".
    EXPECT_EQ(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")).toStdString(), c.expected.toStdString()) << c.name;
  }
}

TEST_F(SingleInstanceTest, LockIsFreeAgainWhenTheFirstEnds) {
  {
    // The inner block ends this platform's life before the next one with the same name is made;
    // its destruction is what frees the lock.
    QtPlatform first(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-release"});
    ASSERT_TRUE(first.claimSingleInstance());
  }
  QtPlatform next(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-release"});
  EXPECT_TRUE(next.claimSingleInstance());
}

TEST_F(SingleInstanceTest, AGivenFolderIsUsedOnlyWhenItIsTheUsersOwnPrivateFolder) {
  const QString open = scratch.path() + "/open";
  ASSERT_TRUE(makeFolder(open, 0777));
  {
    QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-given"});
    platform.setLockFolder(local(open).toStdString());
    EXPECT_FALSE(platform.claimSingleInstance());
    EXPECT_EQ(platform.quitCode(), 1);
  }
  // A refused folder gets no lock file either, so the check comes before anything is created.
  EXPECT_TRUE(QDir(open).isEmpty());

  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-given"});
  // QTemporaryDir makes its folder with mode 0700, so the scratch folder itself passes as the
  // user's private one. It wins over XDG_RUNTIME_DIR, which is still set and would have qualified
  // too.
  platform.setLockFolder(local(scratch.path()).toStdString());
  EXPECT_TRUE(platform.claimSingleInstance());
  EXPECT_TRUE(QFile::exists(scratch.path() + "/updater-test-given.lock"));
  EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "the runtime folder is left alone";
}

TEST_F(SingleInstanceTest, TheRuntimeFolderIsUsedOnlyWhenItIsTheUsersOwnAndNoOneElseMayWriteThere) {
  const bool root = canGiveAway();
  struct Case {
    const char* what;
    std::function<bool(const QString& folder, const QString& spare)> make;
    // False does not mean failure here: the lock then moves to the fallback folder. Write
    // permission for the group is enough to rule a folder out, so 0770 is refused while 0755 is
    // used.
    bool used;
    bool needsOtherUser = false;
  };
  const Case cases[] = {
      {"own folder 0700", [](const QString& f, const QString&) { return makeFolder(f, 0700); }, true},
      {"own folder 0755", [](const QString& f, const QString&) { return makeFolder(f, 0755); }, true},
      {"own folder 0777", [](const QString& f, const QString&) { return makeFolder(f, 0777); }, false},
      {"own folder 0770", [](const QString& f, const QString&) { return makeFolder(f, 0770); }, false},
      {"a link to an own folder 0700",
       [](const QString& f, const QString& s) {
         // The target is a folder that would be accepted by itself, so the link is the only reason
         // left for refusing it.
         return makeFolder(s + "/real", 0700) && QFile::link(s + "/real", f);
       },
       false},
      {"a file", [](const QString& f, const QString&) { return makeFile(f); }, false},
      {"missing", [](const QString&, const QString&) { return true; }, false},
      {"another user's folder 0700",
       [](const QString& f, const QString&) { return makeFolder(f, 0700) && giveAway(f); }, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsOtherUser && !root) continue;
    const QString folder = runtime.path() + QStringLiteral("/run-%1").arg(++n);
    ASSERT_TRUE(c.make(folder, spare()));
    ScopedEnv env("XDG_RUNTIME_DIR", local(folder).constData());
    SingleInstance instance(QStringLiteral("updater-test-folder"));
    // Only the choice of path is compared. Nothing is claimed, so no case leaves a lock behind for
    // the next.
    EXPECT_EQ(instance.lockPath().toStdString(),
              ((c.used ? folder : fallback()) + QStringLiteral("/updater-test-folder.lock")).toStdString());
  }
}

TEST_F(SingleInstanceTest, AFallbackFolderThatIsNotTheUsersOwnPrivateFolderEndsTheStart) {
  const bool root = canGiveAway();
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  struct Case {
    const char* what;
    std::function<bool(const QString& folder, const QString& spare)> make;
    bool needsOtherUser = false;
  };
  const Case cases[] = {
      {"own folder 0777", [](const QString& f, const QString&) { return makeFolder(f, 0777); }},
      {"own folder 0775", [](const QString& f, const QString&) { return makeFolder(f, 0775); }},
      {"a link to an own folder 0700",
       [](const QString& f, const QString& s) { return makeFolder(s + "/real", 0700) && QFile::link(s + "/real", f); }},
      {"a file", [](const QString& f, const QString&) { return makeFile(f); }},
      {"another user's folder 0700",
       [](const QString& f, const QString&) { return makeFolder(f, 0700) && giveAway(f); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsOtherUser && !root) continue;
    // Every case plants at the same path, since the fallback's name is fixed by TMPDIR and the
    // user id. That is why each one has to be cleared away at the end of the loop.
    ASSERT_TRUE(c.make(fallback(), spare()));
    const Entry before = entryAt(fallback());
    {
      QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-fallback"});
      EXPECT_FALSE(platform.claimSingleInstance()) << "no safe lock, so no telling whether another runs";
      EXPECT_TRUE(platform.quitRequested());
      EXPECT_EQ(platform.quitCode(), 1);
    }
    EXPECT_EQ(entryAt(fallback()), before);
    EXPECT_TRUE(QDir(fallback()).isEmpty()) << "nothing is made in it";
    // Also holds in the cases that never make this folder, as QDir::isEmpty() is true for a path
    // that does not exist.
    EXPECT_TRUE(QDir(spare() + "/real").isEmpty());
    // This order matters. remove() takes away a file or the link itself and fails on a real
    // folder, which the next line then deletes. By then a link is gone, so the recursive removal
    // is not led through it.
    QFile::remove(fallback());
    QDir(fallback()).removeRecursively();
    QDir(spare() + "/real").removeRecursively();
  }
}

// What a start finds at the lock's or the socket's place, and whether it may go on.
TEST_F(SingleInstanceTest, WhatStandsInTheLocksPlaceIsNeverRemovedUnlessItIsOurOwnStaleSocket) {
  const bool root = canGiveAway();
  struct Case {
    const char* what;
    bool atSocket;  // planted at the socket's path, else at the lock's
    std::function<bool(const QString& path, const QString& spare)> plant;
    // In these cases it equals atSocket. The lock alone decides whether a start may go on;
    // something foreign at the socket's place is left standing and the start runs all the same.
    bool runs;
    bool needsOtherUser = false;
  };
  const Case cases[] = {
      {"another user's lock file", false, [](const QString& p, const QString&) { return makeFile(p) && giveAway(p); },
       false, true},
      {"a folder at the lock's place", false, [](const QString& p, const QString&) { return makeFolder(p, 0700); },
       false},
      {"a link at the lock's place", false,
       [](const QString& p, const QString& s) { return makeFile(s + "/target") && QFile::link(s + "/target", p); },
       false},
      {"another user's socket", true,
       [](const QString& p, const QString&) { return makeSocketFile(p) && giveAway(p); }, true, true},
      {"another user's file at the socket's place", true,
       [](const QString& p, const QString&) { return makeFile(p) && giveAway(p); }, true, true},
      {"a link at the socket's place", true,
       [](const QString& p, const QString& s) { return makeFile(s + "/target") && QFile::link(s + "/target", p); },
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsOtherUser && !root) continue;
    // A name of its own for each case that runs, such as "updater-test-planted-3", keeps lock and
    // socket files of earlier cases out of the way.
    const std::string name = "updater-test-planted-" + std::to_string(++n);
    const QString base = runtime.path() + "/" + QString::fromStdString(name);
    const QString planted = base + (c.atSocket ? ".socket" : ".lock");
    ASSERT_TRUE(c.plant(planted, spare()));
    const Entry before = entryAt(planted);
    const Entry target = entryAt(spare() + "/target");
    {
      QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", name});
      EXPECT_EQ(platform.claimSingleInstance(), c.runs);
      EXPECT_EQ(platform.quitRequested(), !c.runs);
      EXPECT_EQ(platform.quitCode(), c.runs ? 0 : 1);
      EXPECT_EQ(entryAt(planted), before) << "left exactly as it was";
    }
    // Checked a second time once the platform is destroyed: its clean-up at the end must not
    // remove an entry it did not make.
    EXPECT_EQ(entryAt(planted), before);
    EXPECT_EQ(entryAt(spare() + "/target"), target);
    QFile::remove(spare() + "/target");
  }
}

TEST_F(SingleInstanceTest, AStaleSocketOfOurOwnIsReplacedByTheHolderOfTheLock) {
  const QString socket = runtime.path() + "/updater-test-stale.socket";
  ASSERT_TRUE(makeSocketFile(socket));
  // Proves the starting point: the file exists but nobody answers, so the same check succeeding
  // after the claim shows that the socket was really replaced.
  ASSERT_FALSE(listening(socket));
  {
    QtPlatform first(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-stale"});
    ASSERT_TRUE(first.claimSingleInstance());
    EXPECT_TRUE(listening(socket)) << "a later start can reach this one";
    QtPlatform second(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-stale"});
    EXPECT_FALSE(second.claimSingleInstance());
    // Both a second start and a start without a usable lock get false from claimSingleInstance().
    // quitRequested() tells them apart: only the latter asks to quit, with code 1.
    EXPECT_FALSE(second.quitRequested()) << "a second start ends quietly";
    EXPECT_TRUE(QFile::exists(socket)) << "a second start removes nothing";
  }
  EXPECT_FALSE(QFile::exists(socket)) << "its holder takes it away at the end";
}

}  // namespace
}  // namespace platform::qt
