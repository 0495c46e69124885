#pragma once
// The desktop back end: every screen is a real Qt Widgets window. Construct it after QApplication.
//
// A rehearsal may hand it a virtual clock (pauses and timers then run on virtual time while the
// windows still paint), a scripted user that works the real widgets, and a folder for a screenshot of
// every screen as it opens and after each scripted step.
#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "platform/creation_failures.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "platform/qt/qt_clock.h"

class QTranslator;
class QWidget;

namespace platform::qt {

class SessionInhibitor;
class SingleInstance;

struct QtOptions {
  Clock* clock = nullptr;                    // null: real time
  headless::UserScript* script = nullptr;    // null: the user at the desk
  std::string screenshotDir;                 // empty: no screenshots
  std::string localeId;                      // empty: the process locale's language identifier
  std::string instanceName = "updater";      // names the per-user lock and socket
  // A scripted run plays emulated drives and asks no bus to keep the machine up, unless this is set.
  bool scriptedInhibits = false;
};

class QtPlatform : public Platform {
 public:
  explicit QtPlatform(QtOptions options = {});
  ~QtPlatform() override;

  std::unique_ptr<Window> createWindow(Dialog& owner, const res::LayoutSpec& layout) override;
  void runModalLoop(Dialog& dialog) override;
  // The detail, when there is one, goes into the box's detail area and to stderr, one line each.
  // Esc and the close box (Alt+F4, the window manager's close) leave it without OK, and say so.
  BoxAnswer messageBox(Dialog* owner, std::string_view caption, std::string_view text, Icon icon,
                       std::string_view detail = {}) override;
  void setCursor(CursorShape shape) override;
  std::unique_ptr<WaitEvent> createEvent() override;
  KeyState keyboard() override;
  std::string localeLanguageId() override;
  // False for a second start, and also, with a line on standard error and an end request with code 1,
  // when there is no lock that nobody else could tamper with.
  bool claimSingleInstance() override;
  // The login manager's and the desktop portal's locks (session_inhibitor.h); null when neither can be
  // had, which standard error then tells once per service.
  std::unique_ptr<Inhibition> inhibit(std::string_view reason) override;
  Clock& clock() override { return clock_; }
  // Loads Qt's own translation for the language (qtbase_ja from Qt's translations folder) or drops it
  // for English; a translation that is not installed leaves Qt's English.
  void useLanguage(int language) override;
  bool japanese() const { return japanese_; }

  // The keys the scripted user holds down (used instead of the real keyboard when scripted).
  void setKeys(KeyState keys) { keys_ = keys; }
  void setLocale(std::string id) { options_.localeId = std::move(id); }
  // Keeps the single-instance lock in `folder` (one private to a rehearsal or test) instead of the
  // user's runtime folder; before the claim.
  void setLockFolder(std::string folder) { lockFolder_ = std::move(folder); }
  bool scripted() const { return options_.script != nullptr; }
  // The next `count` timed-wait events cannot be created (negative: none can), and the nth of the run.
  void failEventCreations(int count) { eventFailures_.failNext(count); }
  void failEventCreationNumber(std::uint64_t n) { eventFailures_.failNumber(n); }

  // Saves `widget` as NNNN-<screen>-<what>.png in the screenshot folder, if there is one.
  void screenshot(QWidget* widget, std::string_view screen, std::string_view what);
  int screenshotCount() const { return shots_; }
  // Saves what the screen shows of `window` after its progress bar moved to `pos`, as
  // NNNN-<screen>-progress-PPP.png: taken from the window's painted surface, not painted anew, so a
  // step the bar did not show is seen as no change.
  void progressShot(QWidget* window, std::string_view screen, int pos);

  // Brings the top window of this program to the front (a later start asked for it).
  void raiseTopWindow();

 private:
  class Event;
  bool dispatchPending(Dialog& dialog);
  void scriptedTurn(Dialog& dialog);
  bool fireVirtualTimer(Dialog& dialog);
  // `dialog` (null: a message box) waits for the user: the busy cursor goes, if it takes input.
  void waitingForUser(Dialog* dialog);
  void endBusyCursor();
  QString nextShotName(std::string_view screen, std::string_view what);

  QtOptions options_;
  QtClock clock_;
  KeyState keys_;
  int shots_ = 0;
  std::string lockFolder_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<SessionInhibitor> inhibitor_;
  std::unique_ptr<QTranslator> qtTranslation_;
  bool japanese_ = false;
  CreationFailures eventFailures_;
};

}  // namespace platform::qt
