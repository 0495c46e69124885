// The machine kept up during a download: the login manager's lock and the desktop portal's inhibitor,
// taken through the Qt back end against mock services on private buses, and held for exactly the
// guarded span of a whole update played through the real windows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTemporaryDir>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <variant>

#include "platform/headless/headless_platform.h"
#include "platform/qt/bus_probe.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/session_inhibitor.h"
#include "rehearsal/player.h"
#include "rehearsal/scenario.h"
#include "res/catalogue.h"
#include "tests/platform_qt/mock_buses.h"

namespace inhibitor_test {
namespace {

using platform::qt::QtOptions;
using platform::qt::QtPlatform;

const QString kReason = QString::fromUtf8(res::fixed::kInhibitReason.data(),
                                          static_cast<qsizetype>(res::fixed::kInhibitReason.size()));
constexpr unsigned kAllPortalFlags = 1 | 2 | 4 | 8;  // logout, user switch, suspend, idle

// Builds the exact line expected on standard error, newline included. The tests compare whole
// captured output with it, so a change of wording in the inhibitor has to be made here as well.
// With the cause "no session bus" and false it ends in "(no session bus): do not log out".
std::string lineAbout(const std::string& cause, bool logind) {
  const std::string program = QCoreApplication::applicationName().toStdString();
  if (logind) return program + ": cannot keep the machine up during the download (" + cause + "): do not switch it off\n";
  return program + ": cannot keep the session from ending during the download (" + cause + "): do not log out\n";
}

// A machine without any bus (a container, CI): nothing is held, and the user is told once per service.
TEST(SessionInhibitorWithoutBuses, GivesNoLockAndSaysSoOncePerServiceAndRun) {
  const NoBuses none;
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-inhibit"});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(platform.inhibit(res::fixed::kInhibitReason), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            lineAbout("no system bus", true) + lineAbout("no session bus", false));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(platform.inhibit(res::fixed::kInhibitReason), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A service learns of a released lock in its own time (the login manager when it next polls the closed
// descriptor): ask again until it has, within a bound no busy machine reaches.
template <class Condition>
bool eventually(Condition condition) {
  for (int waited = 0; waited < 30000; waited += 10) {
    if (condition()) return true;
    QThread::msleep(10);
  }
  return condition();
}

// Skips a test when the tools for the mock buses are missing, as a skip in SetUp keeps the test
// body from running. The test without buses is in a suite of its own, so it runs on such machines
// too.
class SessionInhibitor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MockBuses::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_F(SessionInhibitor, TakesBothLocksWhileTheObjectLivesAndReleasesThemWithIt) {
  MockBuses buses;
  ASSERT_TRUE(buses.started());
  ASSERT_TRUE(buses.startLogind());
  ASSERT_TRUE(buses.startPortal());
  QtPlatform platform(QtOptions{nullptr, nullptr, {}, "0409", "updater-test-inhibit"});

  ::testing::internal::CaptureStderr();
  std::unique_ptr<platform::Inhibition> held = platform.inhibit(res::fixed::kInhibitReason);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(held, nullptr);

  const std::vector<LogindLock> logind = buses.logindLocks();
  ASSERT_EQ(logind.size(), 1u);
  EXPECT_EQ(logind[0].what,
            "shutdown:sleep:idle:handle-power-key:handle-suspend-key:handle-hibernate-key:handle-lid-switch");
  EXPECT_EQ(logind[0].who, "Updater");
  EXPECT_EQ(logind[0].why, kReason);
  EXPECT_EQ(logind[0].mode, "block");
  const std::vector<PortalLock> portal = buses.portalLocks();
  ASSERT_EQ(portal.size(), 1u);
  EXPECT_EQ(portal[0].window, "");
  EXPECT_EQ(portal[0].flags, kAllPortalFlags);
  EXPECT_EQ(portal[0].reason, kReason);

  held.reset();
  EXPECT_TRUE(eventually([&] { return buses.logindLocks().empty(); })) << "the lock's descriptor is still open";
  EXPECT_TRUE(eventually([&] { return buses.portalLocks().empty(); })) << "the portal's request was not closed";
}

TEST_F(SessionInhibitor, ARehearsalAsksNoBus) {
  MockBuses buses;
  ASSERT_TRUE(buses.started());
  ASSERT_TRUE(buses.startLogind());
  ASSERT_TRUE(buses.startPortal());
  platform::headless::QueueScript script;
  // The script is the only difference from the test above. Both services are running, so an empty
  // list here means that the platform did not ask, and standard error stays empty because nothing
  // was missing.
  QtPlatform platform(QtOptions{nullptr, &script, {}, "0409", "updater-test-inhibit"});

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(platform.inhibit(res::fixed::kInhibitReason), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(buses.logindLocks().empty());
  EXPECT_TRUE(buses.portalLocks().empty());
}

// Whatever cannot be had is named once per run on standard error, and the rest is still taken. A bus
// or a service that does not answer costs one time-out (kept short here) and holds nothing up.
TEST_F(SessionInhibitor, GoesOnWithoutWhatIsMissingAndSaysSoOncePerService) {
  enum class Bus { None, Silent, Mock };
  enum class Logind { None, Template, Refusing, Silent };
  // One row is one machine. held says whether a non-null object is expected, which is so as soon
  // as one of the two locks is taken: with a refusing login manager and a working portal it is
  // true.
  struct Case {
    const char* name;
    Bus systemBus;
    Logind logind;
    Bus sessionBus;
    bool portal;
    bool held;
    std::string lines;
    // The value also decides about the second round below: a row that sets its own time-out, as
    // the two with 200 do, is asked only once.
    int timeoutMs = platform::qt::SessionInhibitor::kTimeoutMs;
  };
  const Case cases[] = {
      {"buses without the services", Bus::Mock, Logind::None, Bus::Mock, false, false,
       lineAbout("no systemd-logind on the system bus", true) +
           lineAbout("no desktop portal on the session bus", false)},
      {"no desktop portal", Bus::Mock, Logind::Template, Bus::Mock, false, true,
       lineAbout("no desktop portal on the session bus", false)},
      {"portal alone", Bus::Mock, Logind::None, Bus::Mock, true, true,
       lineAbout("no systemd-logind on the system bus", true)},
      {"login manager refuses", Bus::Mock, Logind::Refusing, Bus::Mock, true, true,
       lineAbout("systemd-logind: Access denied", true)},
      {"hung system bus", Bus::Silent, Logind::None, Bus::None, false, false,
       lineAbout("the system bus does not answer", true) + lineAbout("no session bus", false), 200},
      {"silent login manager, hung session bus", Bus::Mock, Logind::Silent, Bus::Silent, false, false,
       lineAbout("systemd-logind does not answer", true) + lineAbout("the session bus does not answer", false),
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each owner of the addresses puts back what was there before it when it goes.
    const NoBuses none;
    // Left empty in the row with a hung system bus and no session bus, where no mock is needed.
    // Each row that starts a service below has a mock on that service's bus, so the pointer is
    // never used while empty.
    std::optional<MockBuses> buses;
    if (c.systemBus == Bus::Mock || c.sessionBus == Bus::Mock) {
      buses.emplace();
      ASSERT_TRUE(buses->started());
    }
    const SilentBus hung;
    auto point = [&](const char* variable, Bus bus) {
      if (bus == Bus::Silent) ::setenv(variable, hung.address().toLocal8Bit().constData(), 1);
      if (bus == Bus::None) ::setenv(variable, "unix:path=/nonexistent/bus", 1);
    };
    point("DBUS_SYSTEM_BUS_ADDRESS", c.systemBus);
    point("DBUS_SESSION_BUS_ADDRESS", c.sessionBus);
    if (c.logind == Logind::Template) {
      ASSERT_TRUE(buses->startLogind());
    }
    if (c.logind == Logind::Refusing) {
      ASSERT_TRUE(buses->startRefusingLogind());
    }
    if (c.logind == Logind::Silent) {
      ASSERT_TRUE(buses->startSilentLogind());
    }
    if (c.portal) {
      ASSERT_TRUE(buses->startPortal());
    }
    // A fresh inhibitor for each row: what has been reported is remembered per object, so the
    // first two rows can both expect the line about the missing portal.
    platform::qt::SessionInhibitor inhibitor(c.timeoutMs);

    ::testing::internal::CaptureStderr();
    std::unique_ptr<platform::Inhibition> first = inhibitor.inhibit(res::fixed::kInhibitReason);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines);
    EXPECT_EQ(first != nullptr, c.held);
    if (c.logind == Logind::Template) {
      EXPECT_EQ(buses->logindLocks().size(), 1u);
    }
    if (c.portal) {
      EXPECT_EQ(buses->portalLocks().size(), 1u);
    }
    first.reset();

    // A later download of the same run repeats nothing (the silent cases would only wait again).
    if (c.timeoutMs != platform::qt::SessionInhibitor::kTimeoutMs) continue;
    ::testing::internal::CaptureStderr();
    std::unique_ptr<platform::Inhibition> again = inhibitor.inhibit(res::fixed::kInhibitReason);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(again != nullptr, c.held);
  }
}

TEST_F(SessionInhibitor, TellsABusThatAnswersFromAMissingOrAHungOne) {
  using platform::qt::BusState;
  using platform::qt::probeBus;
  MockBuses buses;
  ASSERT_TRUE(buses.started());
  SilentBus hung;
  const std::string live = buses.systemAddress().toStdString();
  std::string escaped = live;
  // Writes the same path with its slashes as %2f, which D-Bus addresses allow: path=/tmp/bus
  // becomes path=%2ftmp%2fbus. The search goes on from the place just replaced, and as the
  // replacement has no slash in it, the loop comes to an end.
  for (std::size_t at = escaped.find('/', escaped.find("path=")); at != std::string::npos; at = escaped.find('/', at))
    escaped.replace(at, 1, "%2f");
  // An address may list several entries divided by semicolons. One that answers is enough even
  // after an absent one, and a silent entry followed by an absent one counts as silent. The
  // process id in the abstract name keeps test runs at the same time apart.
  const struct {
    std::string address;
    BusState state;
  } cases[] = {
      {live, BusState::Answers},
      {escaped, BusState::Answers},
      {"unix:path=/nonexistent/bus;" + live, BusState::Answers},
      {"unix:path=/nonexistent/bus", BusState::Absent},
      {"unix:abstract=updater-test-nobody-listens-" + std::to_string(::getpid()), BusState::Absent},
      {hung.address().toStdString(), BusState::Silent},
      {hung.address().toStdString() + ";unix:path=/nonexistent/bus", BusState::Silent},
      {"tcp:host=localhost,port=1", BusState::Answers},  // not tried here: the library finds out
  };
  for (const auto& c : cases) EXPECT_EQ(probeBus(c.address, 100), c.state) << c.address;
}

// Passes the transcript on and notes, as each line comes out, which locks are in force at that moment.
class LockProbe : public std::streambuf {
 public:
  struct Line {
    nlohmann::json json;
    bool logind = false;
    bool portal = false;
  };

  // The stream buffer is given no put area, so each character goes through overflow or xsputn at
  // once. Were the text buffered, the locks would be looked up at a later flush instead of at the
  // moment the line was written.
  explicit LockProbe(MockBuses& buses) : buses_(buses) {}
  const std::vector<Line>& lines() const { return lines_; }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    put(traits_type::to_char_type(ch));
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) put(s[i]);
    return n;
  }

 private:
  // Collects characters up to a newline, then parses the line and asks the mocks before the writer
  // can go on. Each line has to be one complete JSON value, since parse throws on anything else,
  // an empty line included. Text after the last newline is not recorded.
  void put(char c) {
    if (c != '\n') {
      text_.push_back(c);
      return;
    }
    lines_.push_back({nlohmann::json::parse(text_), !buses_.logindLocks().empty(), !buses_.portalLocks().empty()});
    text_.clear();
  }

  MockBuses& buses_;
  std::string text_;
  std::vector<Line> lines_;
};

TEST_F(SessionInhibitor, HeldFromAfterTheTransfersMediaCheckToTheLastCommandOfTheVerification) {
  MockBuses buses;
  ASSERT_TRUE(buses.started());
  ASSERT_TRUE(buses.startLogind());
  ASSERT_TRUE(buses.startPortal());
  auto loaded = rehearsal::loadScenario(std::string(UPDATER_EXAMPLES_DIR) + "/standard-update.json");
  ASSERT_TRUE(std::holds_alternative<rehearsal::Scenario>(loaded));
  const rehearsal::Scenario& scenario = std::get<rehearsal::Scenario>(loaded);

  LockProbe probe(buses);
  std::ostream out(&probe);
  std::ostringstream err;
  QTemporaryDir lockFolder;
  ASSERT_TRUE(lockFolder.isValid());
  platform::headless::VirtualClock clock;
  rehearsal::Rehearsal run(scenario, out, err);
  QtOptions options{&clock, &run.script(), {}, scenario.locale, "updater-test-inhibit"};
  // With a script the platform would otherwise take no lock at all, as the rehearsal test above
  // shows. This option sends the request to the mock buses all the same.
  options.scriptedInhibits = true;
  QtPlatform platform(options);
  platform.setLockFolder(lockFolder.path().toStdString());
  run.setKeyHandler([&platform](const platform::KeyState& keys) { platform.setKeys(keys); });
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run.run(platform), rehearsal::kExitRanToEnd) << err.str();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("cannot keep"), std::string::npos);

  // The landmarks: the first page write, the command before it (the transfer's media check), and the
  // last command before the result screen (the verification's).
  const auto& lines = probe.lines();
  auto isCommand = [&](std::size_t i) { return lines[i].json.value("ev", "") == "cdb"; };
  std::size_t firstPage = lines.size(), lastVerification = lines.size();
  for (std::size_t i = 0; i < lines.size() && firstPage == lines.size(); ++i)
    if (isCommand(i) && lines[i].json.value("cdb", "").rfind("F0", 0) == 0) firstPage = i;
  ASSERT_LT(firstPage, lines.size());
  std::size_t mediaCheck = firstPage;
  // Steps back before it tests: with the first page at 10 and the nearest earlier command at 7, it
  // looks at 9, 8 and 7 and stops there. Without an earlier command it ends at 0.
  while (mediaCheck > 0 && !isCommand(--mediaCheck)) {
  }
  ASSERT_EQ(lines[mediaCheck].json.value("cdb", ""), "00 00 00 00 00 00") << "TEST UNIT READY of the media check";
  // Starts at the page write, which is itself a command, and keeps the latest command seen until
  // the result screen opens. Commands after that screen do not count.
  for (std::size_t i = firstPage; i < lines.size(); ++i) {
    const auto& json = lines[i].json;
    if (json.value("ev", "") == "screen" && json.value("screen", "") == "result" && json.value("action", "") == "open")
      break;
    if (isCommand(i)) lastVerification = i;
  }
  ASSERT_LT(lastVerification, lines.size());

  // Both locks come once and go once: taken between the media check and the first page write, given
  // back right after the verification's last command.
  for (const bool portal : {false, true}) {
    SCOPED_TRACE(portal ? "desktop portal" : "systemd-logind");
    std::vector<std::size_t> heldAt;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (portal ? lines[i].portal : lines[i].logind) heldAt.push_back(i);
    ASSERT_FALSE(heldAt.empty());
    // Held without a gap means that the line numbers run on: 4, 5, 6 gives 6 - 4 + 1 = 3 for three
    // lines, while 4, 5, 7 gives 4 for three lines and fails.
    EXPECT_EQ(heldAt.back() - heldAt.front() + 1, heldAt.size()) << "released and taken again";
    // Strictly between the two, so the transcript must have a line of its own after the media
    // check and before the first page, written with the lock already held.
    EXPECT_GT(heldAt.front(), mediaCheck);
    EXPECT_LT(heldAt.front(), firstPage);
    // Any line after that command must already show the lock gone.
    EXPECT_EQ(heldAt.back(), lastVerification);
  }
}

}  // namespace
}  // namespace inhibitor_test
