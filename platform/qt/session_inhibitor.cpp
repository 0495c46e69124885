/*
 * Asks two independent services over D-Bus to hold off interruptions and hands the caller one
 * object that owns whatever was granted. SessionInhibitor::inhibit tries the login manager first,
 * then the portal; a failure of one does not stop the other, and each helper reports its reason
 * through a `cause` string that is printed at most once per service. The two grants live
 * differently: the login manager's is a file descriptor that outlasts the connection it came over,
 * while the portal's depends on its connection staying open, so that BusLink moves into the
 * result. Calls block the calling thread, each limited by the same time-out.
 */
#include "platform/qt/session_inhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QString>
#include <QVariantMap>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/bus_probe.h"
#include "platform/stderr_text.h"

namespace platform::qt {
namespace {

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindInterface = "org.freedesktop.login1.Manager";
// One colon-separated string, as logind expects its list of things to inhibit.
constexpr const char* kLogindWhat =
    "shutdown:sleep:idle:handle-power-key:handle-suspend-key:handle-hibernate-key:handle-lid-switch";
constexpr const char* kLogindWho = "Updater";

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.Inhibit";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// Bit flags, joined with | into one mask of 15. They are unsigned because QtDBus picks the wire
// type from the C++ type, and the portal's method takes an unsigned flags argument.
constexpr unsigned kPortalLogout = 1, kPortalUserSwitch = 2, kPortalSuspend = 4, kPortalIdle = 8;

QString systemBusAddress() {
  const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (given && *given) return QString::fromLocal8Bit(given);
  return QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
}

// Empty when the session has no bus to be found.
QString sessionBusAddress() {
  const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (given && *given) return QString::fromLocal8Bit(given);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const QString socket = QString::fromLocal8Bit(runtime) + QStringLiteral("/bus");
  const QFileInfo info(socket);
  // A socket is neither a regular file nor a directory, so either of those under the name "bus"
  // counts as no bus. With XDG_RUNTIME_DIR=/run/user/1000 the result is
  // unix:path=/run/user/1000/bus.
  if (!info.exists() || info.isFile() || info.isDir()) return {};
  return QStringLiteral("unix:path=") + socket;
}

// A connection of the inhibitor's own, closed with this object: the portal ends an inhibition when
// the connection that asked for it goes, so it lives exactly as long as the portal's lock. It is made
// only to a bus that answers: connecting to a hung one would wait for ever.
class BusLink {
 public:
  BusLink(const QString& address, int timeoutMs)
      : name_(QStringLiteral("updater-inhibit-%1").arg(++count_)), timeoutMs_(timeoutMs) {
    // An empty address skips the probe and leaves the state Absent, so noBus() says there is no
    // bus rather than that it does not answer.
    if (!address.isEmpty()) state_ = probeBus(address.toStdString(), timeoutMs_);
    if (state_ == BusState::Answers) connection_ = QDBusConnection::connectToBus(address, name_);
  }
  // Qt keeps the connection open while a QDBusConnection still refers to it, so it really closes
  // when connection_ is destroyed just after this body.
  ~BusLink() { QDBusConnection::disconnectFromBus(name_); }
  BusLink(const BusLink&) = delete;
  BusLink& operator=(const BusLink&) = delete;

  bool connected() const { return connection_.isConnected(); }
  bool silent() const { return state_ == BusState::Silent; }
  QDBusMessage call(const QDBusMessage& message) const {
    return connection_.call(message, QDBus::Block, timeoutMs_);
  }

 private:
  // Gives each link a name of its own, updater-inhibit-1, then -2 and so on. Qt hands back the
  // existing connection for a name already in use, and then closing one link would affect another.
  static inline unsigned count_ = 0;
  QString name_;
  int timeoutMs_;
  BusState state_ = BusState::Absent;
  QDBusConnection connection_{QString()};
};

// Why there is no bus to ask: "no system bus", "the system bus does not answer".
QString noBus(const BusLink& bus, const char* which) {
  return bus.silent() ? QStringLiteral("the %1 bus does not answer").arg(QLatin1String(which))
                      : QStringLiteral("no %1 bus").arg(QLatin1String(which));
}

// Why a service gave no lock: missing, silent, or refusing with its own words.
QString noLock(const QDBusMessage& reply, const char* service, const char* which) {
  // The D-Bus error name selects the wording: ServiceUnknown for the portal gives "no desktop
  // portal on the session bus", while an unlisted error passes on the service's own message.
  const QString error = reply.errorName();
  if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
      error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
    return QStringLiteral("no %1 on the %2 bus").arg(QLatin1String(service), QLatin1String(which));
  if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
      error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
      error == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
    return QStringLiteral("%1 does not answer").arg(QLatin1String(service));
  return QStringLiteral("%1: %2").arg(QLatin1String(service), reply.errorMessage());
}

void tell(const char* what, const QString& cause, const char* advice) {
  // The pointers passed here point into temporaries, which live until fprintf returns.
  std::fprintf(stderr, "%s: cannot %s during the download (%s): %s\n",
               QCoreApplication::applicationName().toLocal8Bit().constData(), what,
               platform::stderrText(cause.toLocal8Bit().toStdString()).c_str(), advice);
}

class DesktopInhibition : public Inhibition {
 public:
  DesktopInhibition(QDBusUnixFileDescriptor logindLock, std::unique_ptr<BusLink> portal, QString request)
      : logindLock_(std::move(logindLock)), portal_(std::move(portal)), request_(std::move(request)) {}
  ~DesktopInhibition() override {
    // The login manager's lock ends when its descriptor closes (the member's own destructor); the
    // portal's when its request is closed, or at the latest when the connection goes.
    if (portal_ && portal_->connected() && !request_.isEmpty()) {
      portal_->call(QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), request_,
                                                   QString::fromLatin1(kRequestInterface),
                                                   QStringLiteral("Close")));
    }
  }

 private:
  QDBusUnixFileDescriptor logindLock_;
  std::unique_ptr<BusLink> portal_;
  QString request_;
};

// The login manager's lock, or an invalid descriptor with `cause` saying why there is none.
QDBusUnixFileDescriptor logindLock(const QString& reason, int timeoutMs, QString& cause) {
  // This link may end with the function: the lock is tied to the returned descriptor, not to the
  // connection.
  const BusLink bus(systemBusAddress(), timeoutMs);
  if (!bus.connected()) {
    cause = noBus(bus, "system");
    return {};
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kLogindService), QString::fromLatin1(kLogindPath),
                                                     QString::fromLatin1(kLogindInterface), QStringLiteral("Inhibit"));
  // The order is fixed by logind's Inhibit method: what, who, why, mode.
  call << QString::fromLatin1(kLogindWhat) << QString::fromLatin1(kLogindWho) << reason << QStringLiteral("block");
  const QDBusMessage reply = bus.call(call);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    cause = noLock(reply, "systemd-logind", "system");
    return {};
  }
  const QVariantList answer = reply.arguments();
  QDBusUnixFileDescriptor lock;
  // A reply of another type converts to an invalid descriptor, so the check below covers that as
  // well as an empty answer.
  if (!answer.isEmpty()) lock = answer.first().value<QDBusUnixFileDescriptor>();
  if (!lock.isValid()) cause = QStringLiteral("systemd-logind gave no lock");
  return lock;
}

// The portal's request path on `bus`, or empty with `cause` saying why there is none.
QString portalRequest(const BusLink& bus, const QString& reason, QString& cause) {
  if (!bus.connected()) {
    cause = noBus(bus, "session");
    return {};
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                     QString::fromLatin1(kPortalInterface), QStringLiteral("Inhibit"));
  const QVariantMap options{{QStringLiteral("reason"), reason}};
  call << QString() << (kPortalLogout | kPortalUserSwitch | kPortalSuspend | kPortalIdle) << options;
  const QDBusMessage reply = bus.call(call);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    cause = noLock(reply, "desktop portal", "session");
    return {};
  }
  const QVariantList answer = reply.arguments();
  QString request;
  // The path names the request object that ~DesktopInhibition later calls Close on.
  if (!answer.isEmpty()) request = answer.first().value<QDBusObjectPath>().path();
  if (request.isEmpty()) cause = QStringLiteral("the desktop portal gave no request");
  return request;
}

}  // namespace

std::unique_ptr<Inhibition> SessionInhibitor::inhibit(std::string_view reason) {
  // The size is passed because a string_view need not end in a null character.
  const QString why = QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size()));

  QString logindCause;
  QDBusUnixFileDescriptor lock = logindLock(why, timeoutMs_, logindCause);
  if (!lock.isValid() && !toldLogind_) {
    // Only the message is limited to once; a later call still tries for the lock again.
    toldLogind_ = true;
    tell("keep the machine up", logindCause, "do not switch it off");
  }

  // On the heap because BusLink can be neither copied nor moved, yet must outlive this function
  // when the portal grants a request.
  auto portal = std::make_unique<BusLink>(sessionBusAddress(), timeoutMs_);
  QString portalCause;
  QString request = portalRequest(*portal, why, portalCause);
  if (request.isEmpty()) {
    // Keeps the rule the end of this function relies on: `portal` is non-null exactly when
    // `request` is not empty.
    portal.reset();
    if (!toldPortal_) {
      toldPortal_ = true;
      tell("keep the session from ending", portalCause, "do not log out");
    }
  }

  if (!lock.isValid() && !portal) return nullptr;
  // Either half may be missing here: an invalid descriptor holds nothing, and the destructor skips
  // a null portal.
  return std::make_unique<DesktopInhibition>(std::move(lock), std::move(portal), std::move(request));
}

}  // namespace platform::qt
