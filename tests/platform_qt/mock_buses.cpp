/*
 * Runs two dbus-daemon processes of the test's own, with python-dbusmock services on them as child
 * processes, and lets a test read back which inhibitor locks those services hold. Construction
 * brings up both daemons, connects a probe to each and then redirects the two bus address
 * variables; destruction undoes this in reverse. Starting a service means launching a Python
 * process and polling through a probe until its name is owned, and the lock lists are fetched over
 * the same probes. Two smaller classes stand for broken machines: one has addresses with no socket
 * behind them, the other a socket that accepts nothing.
 */
#include "tests/platform_qt/mock_buses.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace inhibitor_test {
namespace {

// Applies to each wait on its own, so a start made of several waits can take longer than this in
// total.
constexpr int kStartMs = 20000;  // a guard against a hang, not a measurement

// The interpreter that has python3-dbusmock: the distribution's own first (another python3 may come
// first on the PATH), else whatever python3 the PATH has.
const QString& mockPython() {
  // The static keeps the search to one run per process, since each probe launches an interpreter.
  // An empty result is kept too, so dbusmock installed during a run is not noticed.
  static const QString found = [] {
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    // The PATH may name the same interpreter again; it is then probed twice if the first probe
    // fails, with the same outcome.
    if (QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3")); !onPath.isEmpty())
      candidates << onPath;
    for (const QString& python : candidates) {
      if (!QFile::exists(python)) continue;
      QProcess probe;
      probe.start(python, {QStringLiteral("-c"), QStringLiteral("import dbusmock.templates.logind")});
      // waitForFinished is false when the interpreter cannot start or hangs, the exit status
      // catches a crash, and a failed import gives a non-zero exit code.
      if (probe.waitForFinished(kStartMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return python;
    }
    return QString();
  }();
  return found;
}

// Keeps an unset variable (nullopt) apart from one set to an empty string. The value is copied
// because a later setenv may invalidate what getenv returned.
std::optional<std::string> takeVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The counterpart of takeVariable: a variable that was unset is removed again rather than left
// empty.
void putVariable(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

// Asks with terminate first and kills only after the time limit. The last wait reaps the child, so
// that no QProcess is destroyed while its process runs. A process that was not started, such as
// the session daemon after the system daemon failed, returns at once.
void end(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(kStartMs)) {
    process.kill();
    process.waitForFinished(kStartMs);
  }
}

// A bus of the test's own: any name may be owned, nothing is started on demand (a real portal
// installed on the machine must not answer for a missing mock).
QByteArray busConfig(const QString& socket) {
  return QStringLiteral(
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:path=%1</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
             "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n")
      .arg(socket)
      .toUtf8();
}

}  // namespace

// The daemon is a mere PATH lookup and comes before mockPython, which may have to launch
// interpreters.
std::string MockBuses::missingTools() {
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
    return "no dbus-daemon (Debian package dbus; tools/setup.sh installs it)";
  if (mockPython().isEmpty()) return "no python3 with dbusmock (Debian package python3-dbusmock; tools/setup.sh installs it)";
  return {};
}

// Each early return leaves started_ false and the environment untouched; startMock then refuses to
// run anything.
MockBuses::MockBuses() {
  if (!dir_.isValid()) {
    ADD_FAILURE() << "no temporary folder for the buses";
    return;
  }
  // startBus records its own failures, so a plain return is enough. If the system bus fails, the
  // session bus is not tried.
  if (!startBus(QStringLiteral("system"), systemBus_, systemAddress_) ||
      !startBus(QStringLiteral("session"), sessionBus_, sessionAddress_))
    return;
  // Qt keeps connection names per process and the destructor disconnects by these names, so two
  // MockBuses must not live at once. The environment variables they replace are shared in the same
  // way.
  systemProbe_ = QDBusConnection::connectToBus(systemAddress_, QStringLiteral("mock-probe-system"));
  sessionProbe_ = QDBusConnection::connectToBus(sessionAddress_, QStringLiteral("mock-probe-session"));
  if (!systemProbe_->isConnected() || !sessionProbe_->isConnected()) {
    ADD_FAILURE() << "cannot reach the private buses";
    return;
  }
  // Saved just before they are overwritten, and after the last early return, so started_ also
  // tells the destructor whether there is something to restore.
  savedSystem_ = takeVariable("DBUS_SYSTEM_BUS_ADDRESS");
  savedSession_ = takeVariable("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemAddress_.toLocal8Bit().constData(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress_.toLocal8Bit().constData(), 1);
  started_ = true;
}

// Undoes the constructor in reverse: environment, probes, mocks, daemons. Without started_ the
// saved values were not taken, and putting them back would unset the caller's variables.
MockBuses::~MockBuses() {
  if (started_) {
    putVariable("DBUS_SYSTEM_BUS_ADDRESS", savedSystem_);
    putVariable("DBUS_SESSION_BUS_ADDRESS", savedSession_);
  }
  // The optionals hold references to the connections. Dropping them first lets disconnectFromBus
  // release the one Qt keeps under the name.
  systemProbe_.reset();
  sessionProbe_.reset();
  QDBusConnection::disconnectFromBus(QStringLiteral("mock-probe-system"));
  QDBusConnection::disconnectFromBus(QStringLiteral("mock-probe-session"));
  // The mocks are clients of the daemons, so they end while their bus is still up.
  for (auto& mock : mocks_) end(*mock);
  end(systemBus_);
  end(sessionBus_);
}

// The name gives each bus its own files in the shared folder: "system" yields system.conf,
// system.log and a socket called system. On success, address holds what the daemon printed.
bool MockBuses::startBus(const QString& name, QProcess& process, QString& address) {
  const QString config = dir_.filePath(name + QStringLiteral(".conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly) || file.write(busConfig(dir_.filePath(name))) < 0) {
    ADD_FAILURE() << "cannot write " << config.toStdString();
    return false;
  }
  // Flushes the buffered text; the daemon must find the complete configuration when it starts.
  file.close();
  // What the daemon says (a notice about its descriptor limit, say) is kept for a failure's message.
  const QString log = dir_.filePath(name + QStringLiteral(".log"));
  process.setStandardErrorFile(log);
  // Reads the log afresh at each call, so a failure message carries what the daemon has written up
  // to then, or nothing if there is no log yet.
  auto said = [&log] {
    QFile in(log);
    return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
  };
  // With --nofork the daemon stays the direct child that end() can stop, and --print-address=1
  // sends the address to standard output, which is read below.
  process.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!process.waitForStarted(kStartMs)) {
    ADD_FAILURE() << "dbus-daemon did not start: " << said();
    return false;
  }
  // Output may arrive in pieces, so this waits for a whole line. The wait also fails when the
  // daemon exits, which ends the loop early.
  while (!process.canReadLine()) {
    if (!process.waitForReadyRead(kStartMs)) {
      ADD_FAILURE() << "dbus-daemon gave no address for the " << name.toStdString() << " bus: " << said();
      return false;
    }
  }
  address = QString::fromUtf8(process.readLine()).trimmed();
  return !address.isEmpty();
}

// The systemBus flag picks the probe that watches for the name; which bus the mock joins is
// settled by its own setup, not by this flag.
bool MockBuses::startMock(const QStringList& arguments, bool systemBus, const QString& service) {
  if (!started_) return false;
  auto mock = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemAddress_);
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);
  mock->setProcessEnvironment(env);
  mock->setStandardOutputFile(QProcess::nullDevice());  // its own log of every call
  // Python's errors go to the test's own standard error, where they explain a mock that fails.
  mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  mock->start(mockPython(), QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
  // The reference stays valid after the move, since the vector takes over the pointer and not the
  // object. Storing the mock before the waits lets the destructor end it even when the start
  // fails, and waitForName expects it at the back.
  QProcess& process = *mock;
  mocks_.push_back(std::move(mock));
  if (!process.waitForStarted(kStartMs)) {
    ADD_FAILURE() << "the mock for " << service.toStdString() << " did not start";
    return false;
  }
  return waitForName(systemBus ? *systemProbe_ : *sessionProbe_, service);
}

// Expects the mock just started at the back of mocks_. The limit counts the sleeps alone, 20000 /
// 10 = 2000 rounds, so the time spent in the calls comes on top.
bool MockBuses::waitForName(QDBusConnection& bus, const QString& service) {
  QProcess& mock = *mocks_.back();
  for (int waited = 0; waited < kStartMs; waited += 10) {
    const QDBusReply<bool> owned = bus.interface()->call(QStringLiteral("NameHasOwner"), service);
    if (owned.isValid() && owned.value()) return true;
    if (mock.state() == QProcess::NotRunning) break;
    QThread::msleep(10);
  }
  ADD_FAILURE() << "the mock for " << service.toStdString() << " never took its name";
  return false;
}

bool MockBuses::startLogind() {
  return startMock({QStringLiteral("--template"), QStringLiteral("logind")}, true, QStringLiteral("org.freedesktop.login1"));
}

// Starts a bare mock object without a template, then gives it an Inhibit method whose body is the
// given Python code.
bool MockBuses::startLogindAnswering(const QString& code) {
  const QString service = QStringLiteral("org.freedesktop.login1");
  const QString path = QStringLiteral("/org/freedesktop/login1");
  if (!startMock({QStringLiteral("--system"), service, path, QStringLiteral("org.freedesktop.login1.Manager")}, true,
                 service))
    return false;
  QDBusMessage add = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                    QStringLiteral("AddMethod"));
  // Four strings in and one file descriptor out, the shape of logind's own Inhibit. The code runs
  // when Inhibit is called, not when it is added, so even a sleeping body does not hold up this
  // start.
  add << QString() << QStringLiteral("Inhibit") << QStringLiteral("ssss") << QStringLiteral("h") << code;
  const QDBusMessage reply = systemProbe_->call(add);
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  return reply.type() == QDBusMessage::ReplyMessage;
}

// The exception's name becomes the D-Bus error name that the caller of Inhibit receives.
bool MockBuses::startRefusingLogind() {
  return startLogindAnswering(QStringLiteral(
      "raise dbus.exceptions.DBusException('Access denied', name='org.freedesktop.DBus.Error.AccessDenied')"));
}

bool MockBuses::startSilentLogind() {
  // Ended by the test long before it would answer.
  return startLogindAnswering(QStringLiteral("import time; time.sleep(600)"));
}

bool MockBuses::startPortal() {
  // UPDATER_PORTAL_MOCK has to be defined as a quoted string, because QStringLiteral accepts
  // nothing but a literal.
  return startMock({QStringLiteral("--template"), QStringLiteral(UPDATER_PORTAL_MOCK)}, false,
                   QStringLiteral("org.freedesktop.portal.Desktop"));
}

// Needs started(), as the probe is empty otherwise. A failed call gives an empty list plus a test
// failure, which sets it apart from "no locks".
std::vector<LogindLock> MockBuses::logindLocks() {
  std::vector<LogindLock> locks;
  const QDBusMessage reply = systemProbe_->call(QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    ADD_FAILURE() << "ListInhibitors: " << reply.errorMessage().toStdString();
    return locks;
  }
  // The const matters: it selects QDBusArgument's reading overloads, where a non-const object
  // would choose the writing ones.
  const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    LogindLock lock;
    unsigned uid = 0, pid = 0;
    list.beginStructure();
    // Fields come out in the order of the reply's signature, so the user and process ids are read
    // too, although they are not kept.
    list >> lock.what >> lock.who >> lock.why >> lock.mode >> uid >> pid;
    list.endStructure();
    locks.push_back(lock);
  }
  list.endArray();
  return locks;
}

// Asks the mock's control interface rather than the portal's own, and needs started() as
// logindLocks does.
std::vector<PortalLock> MockBuses::portalLocks() {
  std::vector<PortalLock> locks;
  const QDBusMessage reply = sessionProbe_->call(QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("ListInhibitions")));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    ADD_FAILURE() << "ListInhibitions: " << reply.errorMessage().toStdString();
    return locks;
  }
  const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    PortalLock lock;
    list.beginStructure();
    list >> lock.window >> lock.flags >> lock.reason;
    list.endStructure();
    locks.push_back(lock);
  }
  list.endArray();
  return locks;
}

// The paths lie in a fresh folder where no socket is made, so a connection attempt finds nothing
// there.
NoBuses::NoBuses() {
  savedSystem_ = takeVariable("DBUS_SYSTEM_BUS_ADDRESS");
  savedSession_ = takeVariable("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir_.filePath(QStringLiteral("system"))).toLocal8Bit().constData(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_.filePath(QStringLiteral("session"))).toLocal8Bit().constData(), 1);
}

NoBuses::~NoBuses() {
  putVariable("DBUS_SYSTEM_BUS_ADDRESS", savedSystem_);
  putVariable("DBUS_SESSION_BUS_ADDRESS", savedSession_);
}

// Listens without accepting. The kernel still completes connections into the backlog, so a client
// connects and then waits for a reply that does not come.
SilentBus::SilentBus() {
  const QByteArray where = path().toLocal8Bit();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because a zero byte must remain after it: with 108
  // bytes of room, 107 fit. The zeroed address supplies that byte.
  if (!dir_.isValid() || static_cast<std::size_t>(where.size()) >= sizeof address.sun_path) {
    ADD_FAILURE() << "no folder for a socket";
    return;
  }
  std::memcpy(address.sun_path, where.constData(), static_cast<std::size_t>(where.size()));
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0)
    ADD_FAILURE() << "cannot listen on " << where.toStdString() << ": " << std::strerror(errno);
}

SilentBus::~SilentBus() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace inhibitor_test
