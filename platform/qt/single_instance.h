#pragma once
// One updater per user at a time. The first start holds a lock file for its whole run and listens on
// a local socket; a later start finds the lock taken, asks the running one to come to the front and
// ends. (Other programs' windows cannot be looked up by title on every desktop, Wayland among them, so
// the window-title rule narrows to this program's own instances.)
//
// The lock only means something in a folder nobody else may write to: whoever could add, swap or
// remove its files could lock this user out or let two instances run. So the lock lives in the
// user's runtime folder ($XDG_RUNTIME_DIR) when that is the user's own private folder, else in
// <temporary folder>/updater-<uid>, made private when missing and refused when it is anything but
// the user's own private folder. Nothing that is not this user's own is ever used or removed. The lock
// file stays in place between runs: removing it at the end would let a start that opened the old file
// and one that made a new file each hold "the" lock.
#include <QString>
#include <functional>
#include <memory>
#include <string>


namespace platform::qt {

// Qt looks into the user's runtime folder while the QApplication starts and, when $XDG_RUNTIME_DIR
// is unset (outside a desktop session), says so on standard error and makes a folder of its own in
// the temporary folder. Then the lock's folder serves as the runtime folder instead: `lockFolder`
// when given, else the one a claim would use, when it is this user's own folder closed to everyone
// else (mode 0700, as Qt wants it). Call it before the QApplication is made.
void provideRuntimeFolder(const QString& lockFolder = {});

class SingleInstance {
 public:
  enum class Claim {
    Only,    // the lock is held from now on
    Second,  // another instance holds it and has been asked to come forward
    Unsafe,  // no lock that nobody else could tamper with: a second start cannot be told apart
  };

  // `name` tells programs apart (the lock file and socket carry it). `folder`, when given, is where
  // they live; it must be the user's own private folder.
  explicit SingleInstance(QString name, QString folder = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // After Only, `onRaise` runs whenever a later start asks.
  Claim claim(std::function<void()> onRaise);

  // Why the claim was Unsafe, or, after Only, why a later start cannot reach this one; else empty.
  const QString& problem() const { return problem_; }
  // Second: who holds the lock, as it wrote itself down ("pid 41 on display :0"); may be empty.
  const std::string& holder() const { return holder_; }

  // Empty when there is no safe folder.
  QString lockPath() const;
  QString serverName() const;

 private:
  class Listener;  // the local socket a later start asks through

  bool askRunningInstance();
  void listen();

  QString name_;
  QString folder_;
  QString problem_;
  std::string holder_;
  int lockFd_ = -1;
  std::function<void()> onRaise_;
  std::unique_ptr<Listener> server_;
};

}  // namespace platform::qt
