#include "platform/qt/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/lock_rules.h"

namespace platform::qt {
namespace {

constexpr int kConnectMs = 2000;
const QByteArray kRaise = "raise";

std::optional<struct stat> statOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return info;
}

const struct stat* orNull(const std::optional<struct stat>& info) { return info ? &*info : nullptr; }

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString notPrivate(const QString& folder) {
  return QStringLiteral("no single-instance lock: %1 is not this user's own private folder").arg(folder);
}

// The given folder, the runtime folder or the fallback folder; empty with `problem` set when the one
// to use is not safe.
QString chooseFolder(const QString& given, QString& problem) {
  const uid_t uid = ::getuid();
  if (!given.isEmpty()) {
    const auto info = statOf(given);
    if (info && ownPrivateFolder(*info, uid)) return given;
    problem = notPrivate(given);
    return {};
  }
  const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  if (runtime.startsWith(QLatin1Char('/'))) {
    const auto info = statOf(runtime);
    if (info && ownPrivateFolder(*info, uid)) return runtime;
  }
  // The temporary folder comes back empty when $TMPDIR names no folder.
  const QString temporary = QDir::tempPath().isEmpty() ? QStringLiteral("/tmp") : QDir::tempPath();
  const QString fallback = temporary + QStringLiteral("/updater-") + QString::number(uid);
  auto info = statOf(fallback);
  if (fallbackFolderStep(orNull(info), uid) == FolderStep::Make) {
    if (::mkdir(QFile::encodeName(fallback).constData(), 0700) != 0 && errno != EEXIST) {
      problem = QStringLiteral("no single-instance lock: cannot make %1: %2").arg(fallback, systemError(errno));
      return {};
    }
    info = statOf(fallback);  // whatever stands there now, made by us or not, is judged again
  }
  if (fallbackFolderStep(orNull(info), uid) == FolderStep::Use) return fallback;
  problem = notPrivate(fallback);
  return {};
}

}  // namespace

SingleInstance::SingleInstance(QString name, QString folder) : name_(std::move(name)) {
  folder_ = chooseFolder(folder, problem_);
}

SingleInstance::~SingleInstance() {
  // Closing the server removes its socket, ours while the lock is still held; then the lock goes.
  if (server_) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::lockPath() const {
  return folder_.isEmpty() ? QString() : folder_ + QLatin1Char('/') + name_ + QStringLiteral(".lock");
}

QString SingleInstance::serverName() const {
  return folder_.isEmpty() ? QString() : folder_ + QLatin1Char('/') + name_ + QStringLiteral(".socket");
}

SingleInstance::Claim SingleInstance::claim(std::function<void()> onRaise) {
  if (lockFd_ >= 0) return Claim::Only;
  if (folder_.isEmpty()) return Claim::Unsafe;
  const QString lock = lockPath();
  const uid_t uid = ::getuid();
  auto notOurs = [&] {
    problem_ = QStringLiteral("no single-instance lock: %1 is not this user's own lock file").arg(lock);
    return Claim::Unsafe;
  };
  // Never through a link, never blocking on whatever else might stand there.
  const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                        0600);
  if (fd < 0) {
    const int error = errno;
    const auto info = statOf(lock);
    if (info && lockFileEntry(&*info, uid) != Entry::Own) return notOurs();
    problem_ = QStringLiteral("no single-instance lock: cannot open %1: %2").arg(lock, systemError(error));
    return Claim::Unsafe;
  }
  // Judged on what was opened, not on a name that could have been swapped meanwhile.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || lockFileEntry(&info, uid) != Entry::Own) {
    ::close(fd);
    return notOurs();
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      askRunningInstance();
      return Claim::Second;
    }
    problem_ = QStringLiteral("no single-instance lock: cannot lock %1: %2").arg(lock, systemError(error));
    return Claim::Unsafe;
  }
  lockFd_ = fd;
  onRaise_ = std::move(onRaise);
  listen();
  return Claim::Only;
}

bool SingleInstance::askRunningInstance() {
  const QString name = serverName();
  // Only the running instance's own socket is asked; anything else there is not it.
  const auto info = statOf(name);
  if (socketEntry(orNull(info), ::getuid()) != Entry::Own) return false;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write(kRaise);
  socket.waitForBytesWritten(kConnectMs);
  socket.disconnectFromServer();
  return true;
}

void SingleInstance::listen() {
  const QString name = serverName();
  auto unreachable = [&](const QString& why) {
    problem_ = QStringLiteral("%1; a later start cannot bring this one to the front").arg(why);
  };
  switch (socketStep(orNull(statOf(name)), ::getuid(), lockFd_ >= 0)) {
    case SocketStep::LeaveAlone:
      unreachable(QStringLiteral("%1 is not this program's socket").arg(name));
      return;
    case SocketStep::RemoveStaleThenListen:
      // We hold the lock, so the instance that made it has ended without taking it away.
      if (::unlink(QFile::encodeName(name).constData()) != 0 && errno != ENOENT) {
        unreachable(QStringLiteral("cannot remove the stale %1: %2").arg(name, systemError(errno)));
        return;
      }
      break;
    case SocketStep::Listen:
      break;
  }
  server_ = std::make_unique<QLocalServer>();
  // With this option the socket is made under another name and renamed into place, over whatever
  // stands there: the path was found free just now, in a folder only this user may write to.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    unreachable(QStringLiteral("cannot listen on %1: %2").arg(name, server_->errorString()));
    server_.reset();
    return;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      // The request may already be buffered, may arrive later, or arrive together with the hang-up.
      auto serve = [this, client] {
        if (client->bytesAvailable() > 0 && client->readAll().contains(kRaise) && onRaise_) onRaise_();
      };
      QObject::connect(client, &QLocalSocket::readyRead, client, serve);
      QObject::connect(client, &QLocalSocket::disconnected, client, [client, serve] {
        serve();
        client->deleteLater();
      });
      serve();
    }
  });
}

}  // namespace platform::qt
