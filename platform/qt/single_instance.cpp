#include "platform/qt/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdlib>

namespace platform::qt {
namespace {

constexpr int kConnectMs = 2000;
const QByteArray kRaise = "raise";

QString userTag() { return QString::number(static_cast<unsigned long>(::getuid())); }

}  // namespace

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);  // closing the descriptor releases the lock
}

QString SingleInstance::folder() const {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && QDir(QString::fromLocal8Bit(runtime)).exists()) return QString::fromLocal8Bit(runtime);
  const QString dir = QStringLiteral("/tmp/updater-") + userTag();
  const QByteArray path = QFile::encodeName(dir);
  ::mkdir(path.constData(), 0700);  // an existing folder is fine if it is ours
  struct stat info {};
  // A folder someone else made (or a link) could be used to lock this user out or listen in.
  if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return {};
  return dir;
}

QString SingleInstance::lockPath() const {
  const QString dir = folder();
  return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name_ + QStringLiteral(".lock");
}

QString SingleInstance::serverName() const {
  const QString dir = folder();
  return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name_ + QStringLiteral(".socket");
}

bool SingleInstance::claim(std::function<void()> onRaise) {
  if (lockFd_ >= 0) return true;
  const QString lock = lockPath();
  if (lock.isEmpty()) return true;  // nowhere safe to keep a lock: no telling, so run
  const QByteArray path = QFile::encodeName(lock);
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Without a lock file there is no telling; asking a running instance still works.
    if (askRunningInstance()) return false;
    onRaise_ = std::move(onRaise);
    listen();
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    askRunningInstance();
    return false;
  }
  lockFd_ = fd;
  onRaise_ = std::move(onRaise);
  listen();
  return true;
}

bool SingleInstance::askRunningInstance() {
  const QString name = serverName();
  if (name.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write(kRaise);
  socket.waitForBytesWritten(kConnectMs);
  socket.disconnectFromServer();
  return true;
}

void SingleInstance::listen() {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString name = serverName();
  if (name.isEmpty()) return;
  // We hold the lock, so a socket left by an instance that crashed is stale.
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) return;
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
