#pragma once
// Two private message buses in place of the system and the session bus, for the test's lifetime:
// DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS point at them until it ends. On them, mock
// services from python3-dbusmock: systemd-logind (its logind template) and the desktop portal's
// inhibitor (portal_mock.py next to this file). Every process started here is ended by its own id.
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace inhibitor_test {

// A lock as the mock login manager lists it.
struct LogindLock {
  QString what, who, why, mode;
};

// An inhibition in force at the mock portal.
struct PortalLock {
  QString window;
  unsigned flags = 0;
  QString reason;
};

class MockBuses {
 public:
  // Empty when this machine can run the mocks; else what it lacks.
  static std::string missingTools();

  MockBuses();
  ~MockBuses();
  MockBuses(const MockBuses&) = delete;
  MockBuses& operator=(const MockBuses&) = delete;

  // False (with a test failure) when a bus did not come up.
  bool started() const { return started_; }

  // Each returns once its service has its name on the bus.
  bool startLogind();
  // A login manager that answers every Inhibit with "access denied".
  bool startRefusingLogind();
  // A login manager that takes far longer over Inhibit than any time-out here.
  bool startSilentLogind();
  bool startPortal();

  const QString& systemAddress() const { return systemAddress_; }

  // What the mocks hold right now.
  std::vector<LogindLock> logindLocks();
  std::vector<PortalLock> portalLocks();

 private:
  bool startBus(const QString& name, QProcess& process, QString& address);
  bool startMock(const QStringList& arguments, bool systemBus, const QString& service);
  bool startLogindAnswering(const QString& code);
  bool waitForName(QDBusConnection& bus, const QString& service);

  QTemporaryDir dir_;
  QProcess systemBus_, sessionBus_;
  QString systemAddress_, sessionAddress_;
  std::vector<std::unique_ptr<QProcess>> mocks_;
  std::optional<QDBusConnection> systemProbe_, sessionProbe_;
  std::optional<std::string> savedSystem_, savedSession_;
  bool started_ = false;
};

// Points both bus addresses at sockets that do not exist for its lifetime: a machine without any bus.
class NoBuses {
 public:
  NoBuses();
  ~NoBuses();
  NoBuses(const NoBuses&) = delete;
  NoBuses& operator=(const NoBuses&) = delete;

 private:
  QTemporaryDir dir_;
  std::optional<std::string> savedSystem_, savedSession_;
};

// A socket that takes connections and never says a word, as a bus daemon that has hung.
class SilentBus {
 public:
  SilentBus();
  ~SilentBus();
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;
  QString path() const { return dir_.filePath(QStringLiteral("bus")); }
  QString address() const { return QStringLiteral("unix:path=") + path(); }

 private:
  QTemporaryDir dir_;
  int fd_ = -1;
};

}  // namespace inhibitor_test
