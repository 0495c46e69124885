#pragma once
// One updater per user at a time. The first start holds a lock file for its whole run and listens on
// a local socket; a later start finds the lock taken, asks the running one to come to the front and
// ends. (Other programs' windows cannot be looked up by title on every desktop, Wayland among them, so
// the window-title rule narrows to this program's own instances.)
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace platform::qt {

class SingleInstance {
 public:
  // `name` tells programs apart (the lock file and socket carry it and the user id).
  explicit SingleInstance(QString name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this is the only instance: the lock is held from now on and `onRaise` runs whenever a
  // later start asks. False when another instance holds it; that one has been asked to come forward.
  bool claim(std::function<void()> onRaise);

  // The lock file and the socket live in $XDG_RUNTIME_DIR, else in /tmp/updater-<uid>/ (a folder of
  // this user's only). Empty when there is no such folder.
  QString lockPath() const;
  QString serverName() const;

 private:
  QString folder() const;
  bool askRunningInstance();
  void listen();

  QString name_;
  int lockFd_ = -1;
  std::function<void()> onRaise_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace platform::qt
