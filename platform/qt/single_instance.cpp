#include "platform/qt/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <string>

#include "platform/lock_file.h"
#include "platform/lock_folder.h"
#include "platform/lock_rules.h"

namespace platform::qt {
namespace {

constexpr int kConnectMs = 2000;
const QByteArray kRaise = "raise";

std::optional<struct stat> statOf(const QString& path) { return entryAt(QFile::encodeName(path).toStdString()); }

// False when the path does not fit a local socket's address.
bool socketAddress(const QByteArray& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  return true;
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Where the windows show: the display named (Wayland first, as Qt chooses), else nothing known.
std::string displayWhere() {
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    if (const char* value = std::getenv(name); value && *value) return std::string("display ") + value;
  }
  return {};
}

// The lock's folder as the terminal chooses it, in the windows' own strings.
QString chooseFolder(const QString& given, QString& problem) {
  std::string why;
  const std::string chosen = chooseLockFolder(QFile::encodeName(given).toStdString(), why);
  problem = QFile::decodeName(QByteArray::fromStdString(why));
  return QFile::decodeName(QByteArray::fromStdString(chosen));
}

}  // namespace

// A plain local stream socket watched by the event loop. Each client's bytes are kept until the
// request is complete: it may arrive in pieces, at once, or together with the hang-up.
class SingleInstance::Listener {
 public:
  Listener(int fd, QByteArray path, std::function<void()> onRaise)
      : fd_(fd), path_(std::move(path)), onRaise_(std::move(onRaise)), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { accept(); });
  }
  ~Listener() {
    notifier_.setEnabled(false);
    for (Client& client : clients_) drop(client);
    // Ours while the lock is still held: the socket goes before the lock does.
    ::unlink(path_.constData());
    ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  struct Client {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray received;
  };

  void accept() {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) return;
      Client& entry = clients_.emplace_back(Client{client, new QSocketNotifier(client, QSocketNotifier::Read), {}});
      auto at = std::prev(clients_.end());
      QObject::connect(entry.notifier, &QSocketNotifier::activated, entry.notifier, [this, at] { serve(at); });
      serve(at);
    }
  }

  void serve(std::list<Client>::iterator at) {
    char buffer[256];
    for (;;) {
      const ssize_t n = ::read(at->fd, buffer, sizeof buffer);
      if (n > 0) {
        at->received.append(buffer, static_cast<qsizetype>(n));
        if (at->received.contains(kRaise)) {
          at->received.clear();
          if (onRaise_) onRaise_();
        } else if (at->received.size() > kRaise.size()) {
          at->received.remove(0, at->received.size() - kRaise.size());
        }
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      // Hung up or failed: this client is done.
      at->notifier->setEnabled(false);
      at->notifier->deleteLater();  // it may be the one whose signal is running
      at->notifier = nullptr;
      drop(*at);
      clients_.erase(at);
      return;
    }
  }

  static void drop(Client& client) {
    delete client.notifier;
    client.notifier = nullptr;
    if (client.fd >= 0) ::close(client.fd);
    client.fd = -1;
  }

  int fd_;
  QByteArray path_;
  std::function<void()> onRaise_;
  QSocketNotifier notifier_;
  std::list<Client> clients_;
};

void provideRuntimeFolder(const QString& lockFolder) {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  QString problem;  // told by the claim, which meets the same folder
  const QString chosen = chooseFolder(lockFolder, problem);
  if (chosen.isEmpty()) return;
  const auto info = statOf(chosen);
  if (info && (info->st_mode & 0777) == 0700) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(chosen));
}

SingleInstance::SingleInstance(QString name, QString folder) : name_(std::move(name)) {
  folder_ = chooseFolder(folder, problem_);
}

SingleInstance::~SingleInstance() {
  // Closing the server removes its socket, ours while the lock is still held; then the lock goes.
  server_.reset();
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
  const platform::LockFileClaim taken =
      platform::claimLockFile(QFile::encodeName(lock).toStdString(), uid, displayWhere());
  switch (taken.result) {
    case platform::LockFileClaim::Result::Held:
      break;
    case platform::LockFileClaim::Result::HeldElsewhere:
      holder_ = taken.holder;
      askRunningInstance();
      return Claim::Second;
    case platform::LockFileClaim::Result::NotOurs:
      return notOurs();
    case platform::LockFileClaim::Result::Failed:
      problem_ = QStringLiteral("no single-instance lock: cannot %1 %2: %3")
                     .arg(QLatin1String(taken.step), lock, systemError(taken.error));
      return Claim::Unsafe;
  }
  lockFd_ = taken.fd;
  onRaise_ = std::move(onRaise);
  listen();
  return Claim::Only;
}

bool SingleInstance::askRunningInstance() {
  const QString name = serverName();
  // Only the running instance's own socket is asked; anything else there is not it.
  const auto info = statOf(name);
  if (socketEntry(orNull(info), ::getuid()) != Entry::Own) return false;
  sockaddr_un address{};
  if (!socketAddress(QFile::encodeName(name), address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting waits while the running instance's backlog is full, writing while its buffer is.
  const timeval limit{kConnectMs / 1000, (kConnectMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  bool asked = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (asked) {
    asked = ::send(fd, kRaise.constData(), static_cast<std::size_t>(kRaise.size()), MSG_NOSIGNAL) == kRaise.size();
  }
  ::close(fd);
  return asked;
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
  // The socket is made under another name, closed to everyone but this user, and renamed into place
  // over whatever stands there: the path was found free just now, in a folder only this user may
  // write to.
  const QByteArray path = QFile::encodeName(name);
  const QByteArray making = path + '.' + QByteArray::number(::getpid());
  sockaddr_un address{};
  if (!socketAddress(making, address)) {
    unreachable(QStringLiteral("cannot listen on %1: the path is too long for a local socket").arg(name));
    return;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    unreachable(QStringLiteral("cannot listen on %1: %2").arg(name, systemError(errno)));
    return;
  }
  ::unlink(making.constData());  // left by an earlier run of this process id, in our own folder
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(making.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::rename(making.constData(), path.constData()) != 0) {
    const int error = errno;
    ::unlink(making.constData());
    ::close(fd);
    unreachable(QStringLiteral("cannot listen on %1: %2").arg(name, systemError(error)));
    return;
  }
  server_ = std::make_unique<Listener>(fd, path, onRaise_);
}

}  // namespace platform::qt
