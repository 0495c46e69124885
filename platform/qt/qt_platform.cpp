#include "platform/qt/qt_platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTranslator>
#include <QWidget>
#include <cstdio>
#include <string>

#include "platform/locale_id.h"
#include "platform/lock_file.h"
#include "platform/qt/accessible_texts.h"
#include "platform/qt/app_icon.h"
#include "platform/qt/fonts.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/session_inhibitor.h"
#include "platform/qt/single_instance.h"
#include "platform/qt/window_parts.h"
#include "platform/stderr_text.h"
#include "res/catalogue.h"

namespace platform::qt {
namespace {

// Null when the dialog has no window or one of another back end; callers take null as nothing to
// work on.
QtWindow* qtWindow(Dialog& dialog) { return dynamic_cast<QtWindow*>(dialog.window()); }

// These words end up in screenshot file names, so changing one renames the pictures of a
// rehearsal.
const char* notifyName(Notify n) {
  switch (n) {
    case Notify::Clicked:
      return "click";
    case Notify::SelChange:
      return "select";
    case Notify::DblClick:
      return "dblclick";
    case Notify::KillFocus:
      return "leave";
    case Notify::CloseUp:
      return "closeup";
  }
  return "notify";
}

// What a scripted step did, for the screenshot's name: click-1, select-1016, enter, syscmd-16.
std::string stepName(const UserInput& input) {
  switch (input.kind) {
    case UserInput::Command:
      return std::string(notifyName(input.notify)) + "-" + std::to_string(input.id);
    case UserInput::Enter:
      return "enter";
    case UserInput::Escape:
      return "escape";
    case UserInput::CloseBox:
      return "closebox";
    case UserInput::SystemCommand:
      return "syscmd-" + std::to_string(input.id);
  }
  return "step";
}

// An icon the switch does not name is shown as a warning.
QMessageBox::Icon boxIcon(Icon icon) {
  switch (icon) {
    case Icon::Exclamation:
      return QMessageBox::Warning;
    case Icon::Stop:
      return QMessageBox::Critical;
    case Icon::Information:
      return QMessageBox::Information;
  }
  return QMessageBox::Warning;
}

// A message box that tells how it was left. With one button Qt makes OK its escape button too, so
// Esc and the close box would pass for OK; both are caught here first.
class AnsweredBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  BoxAnswer answer() const { return answer_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
      answer_ = BoxAnswer::Escape;
      done(QMessageBox::Cancel);
      return;
    }
    QMessageBox::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    answer_ = BoxAnswer::CloseBox;
    e->accept();
    done(QMessageBox::Cancel);
  }

 private:
  BoxAnswer answer_ = BoxAnswer::Ok;
};

}  // namespace

// A pause through an event object that nothing signals.
class QtPlatform::Event : public WaitEvent {
 public:
  // The event keeps only a reference, so the platform must outlive it.
  explicit Event(QtPlatform& platform) : platform_(platform) {}
  void wait(std::uint32_t ms) override {
    platform_.logWait(ms);
    // Sleeping on the platform's clock keeps the windows painting, drops input made meanwhile and
    // lets a virtual clock skip the wait.
    platform_.clock().sleep(ms);
  }

 private:
  QtPlatform& platform_;
};

QtPlatform::QtPlatform(QtOptions options)
    : options_(std::move(options)), clock_(options_.clock), inhibitor_(std::make_unique<SessionInhibitor>()) {
  // The program ends by its own quit request; while the first screens run the main window is still
  // hidden, and a message box closing then is not the end.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // Every window carries the program's icon from the first screen's first paint on (the layout
  // window's paint gives it); message boxes carry their own.
  installAccessibleDialogs();
}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
QtPlatform::~QtPlatform() = default;

std::unique_ptr<Window> QtPlatform::createWindow(Dialog& owner, const res::LayoutSpec& layout) {
  return std::make_unique<QtWindow>(*this, owner, layout);
}

// Delivers at most one item. True means a handler has run, so the caller must check again whether
// the dialog has ended before going on.
bool QtPlatform::dispatchPending(Dialog& dialog) {
  QtWindow* window = qtWindow(dialog);
  if (!window) return false;
  auto pending = window->takePending();
  if (!pending) return false;
  if (pending->isTimer)
    dialog.handleTimer(pending->timerId);
  else
    dialog.handleInput(pending->input);
  return true;
}

bool QtPlatform::fireVirtualTimer(Dialog& dialog) {
  QtWindow* window = qtWindow(dialog);
  if (!window || !clock_.isVirtual()) return false;
  const auto due = window->nextVirtualTimer();
  if (!due) return false;
  const std::uint64_t now = clock_.nowMs();
  // With now at 1000 and the timer due at 1250, the clock moves on by 250; a timer already overdue
  // fires without moving it.
  if (due->second > now) clock_.advance(static_cast<std::uint32_t>(due->second - now));
  // Until the screen kills it, the timer comes due again one interval later.
  window->rearmVirtualTimer(due->first);
  // The handler comes after the rearming because it may kill the timer or set it anew; rearming
  // afterwards would push a newly set timer one interval too far.
  dialog.handleTimer(due->first);
  return true;
}

void QtPlatform::scriptedTurn(Dialog& dialog) {
  QtWindow* window = qtWindow(dialog);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (dispatchPending(dialog)) return;
  waitingForUser(&dialog);
  if (auto input = options_.script->nextInput(dialog)) {
    window->play(*input);
    // What the widgets made of the step reaches the screen before the picture is taken.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (!dialog.ended() && !quitRequested() && dispatchPending(dialog)) {
    }
    if (!dialog.ended() && !quitRequested() && qtWindow(dialog))
      screenshot(qtWindow(dialog)->widget(), dialog.screen(), stepName(*input));
    return;
  }
  if (fireVirtualTimer(dialog)) return;
  if (!clock_.isVirtual() && window->hasTimers()) {
    QEventLoop loop;
    loop.processEvents(QEventLoop::WaitForMoreEvents);
    return;
  }
  std::string message = "screen " + dialog.screen() + " waits for input; the script has no step for it";
  if (std::string next = options_.script->describeNext(); !next.empty()) message += " (" + next + ")";
  throw headless::ScriptStalled(message);
}

void QtPlatform::runModalLoop(Dialog& dialog) {
  QEventLoop loop;
  auto over = [&] { return dialog.ended() || quitRequested() || !qtWindow(dialog); };
  while (!over()) {
    if (dispatchPending(dialog)) continue;
    if (options_.script) {
      scriptedTurn(dialog);
      continue;
    }
    if (clock_.isVirtual()) {
      loop.processEvents(QEventLoop::AllEvents);
      if (dispatchPending(dialog) || fireVirtualTimer(dialog)) continue;
    }
    waitingForUser(&dialog);
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
}

BoxAnswer QtPlatform::messageBox(Dialog* owner, std::string_view caption, std::string_view text, Icon icon,
                                 std::string_view detail) {
  if (quitRequested()) return BoxAnswer::Ok;
  logMessageBox(caption, text, icon, detail);
  writeDetailLines(detail);
  QWidget* parent = nullptr;
  if (owner && qtWindow(*owner) && qtWindow(*owner)->widget()->isVisible()) parent = qtWindow(*owner)->widget();
  AnsweredBox box(boxIcon(icon), fromUtf8(caption), displayText(text), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setWindowIcon(appIcon());
  box.setWindowModality(Qt::ApplicationModal);
  box.setFont(layoutFont(res::kFontGothic, 9));
  if (!detail.empty()) box.setDetailedText(displayText(detail));
  waitingForUser(nullptr);
  if (!options_.script) {
    box.exec();
    logBoxAnswer(box.answer());
    return box.answer();
  }
  box.show();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  screenshot(&box, owner ? std::string_view(owner->screen()) : std::string_view("program"), "msgbox");
  // The scripted user works the box as a user would: the OK button, the Esc key or the close box.
  switch (options_.script->onMessageBox(owner, caption, text, icon)) {
    case BoxAnswer::Ok:
      box.button(QMessageBox::Ok)->click();
      break;
    case BoxAnswer::Escape: {
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(&box, &esc);
      break;
    }
    case BoxAnswer::CloseBox:
      box.close();
      break;
  }
  logBoxAnswer(box.answer());
  return box.answer();
}

void QtPlatform::setCursor(CursorShape shape) {
  logCursor(shape);
  if (shape == CursorShape::Arrow) {
    endBusyCursor();
    return;
  }
  if (!QApplication::overrideCursor()) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtPlatform::endBusyCursor() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void QtPlatform::waitingForUser(Dialog* dialog) {
  // The busy cursor lasts while the program works or pauses; a window that waits for the user shows
  // its own again, as a desktop does once the pointer moves over a window that takes input. No
  // transcript line: the program did not ask for it.
  if (!dialog || (dialog->inputEnabled() && (!qtWindow(*dialog) || qtWindow(*dialog)->inputEnabled())))
    endBusyCursor();
}

std::unique_ptr<WaitEvent> QtPlatform::createEvent() {
  // Null stands for an event that could not be created, and callers must cope with it.
  if (eventFailures_.fails()) return nullptr;
  return std::make_unique<Event>(*this);
}

KeyState QtPlatform::keyboard() {
  KeyState keys;
  if (options_.script) {
    // The script is told before keys_ is read, so keys it sets at this moment count for this very
    // read.
    options_.script->onKeyboardRead();
    keys = keys_;
  } else {
    // Either key of each pair counts; the modifier state does not tell left from right.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    keys.shift = held.testFlag(Qt::ShiftModifier);
    keys.ctrl = held.testFlag(Qt::ControlModifier);
    keys.alt = held.testFlag(Qt::AltModifier);
  }
  logKeys(keys);
  return keys;
}

void QtPlatform::useLanguage(int language) {
  const bool japanese = language == res::kLanguageJapanese;
  if (japanese != japanese_) {
    japanese_ = japanese;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = dynamic_cast<LayoutDialog*>(w)) dialog->window().applyAccessibleTexts();
  }
  if (qtTranslation_ && japanese == !qtTranslation_->language().isEmpty()) return;
  if (qtTranslation_) QCoreApplication::removeTranslator(qtTranslation_.get());
  qtTranslation_ = std::make_unique<QTranslator>();
  if (!japanese) return;
  if (qtTranslation_->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qtTranslation_.get());
  }
}

std::string QtPlatform::localeLanguageId() {
  return options_.localeId.empty() ? systemLanguageId() : options_.localeId;
}

bool QtPlatform::claimSingleInstance() {
  if (instance_) return true;  // held since an earlier claim
  instance_ = std::make_unique<SingleInstance>(fromUtf8(options_.instanceName), fromUtf8(lockFolder_));
  const SingleInstance::Claim claim = instance_->claim([this] { raiseTopWindow(); });
  if (!instance_->problem().isEmpty()) {
    std::fprintf(stderr, "%s: %s%s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                 stderrText(instance_->problem().toLocal8Bit().toStdString()).c_str(),
                 claim == SingleInstance::Claim::Unsafe ? "; not starting" : "");
  }
  if (claim == SingleInstance::Claim::Only) return true;
  // The first window comes to the front; a script or a user at a terminal reads who holds it.
  if (claim == SingleInstance::Claim::Second)
    std::fprintf(stderr, "%s: %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                 platform::alreadyRunningLine(instance_->holder()).c_str());
  instance_.reset();
  // Without a trustworthy lock this start cannot tell whether it is the second: it ends as a second
  // start would, but as a failure, having said why.
  if (claim == SingleInstance::Claim::Unsafe) requestQuit(1);
  return false;
}

std::unique_ptr<Inhibition> QtPlatform::inhibit(std::string_view reason) {
  if (options_.script && !options_.scriptedInhibits) return nullptr;
  return inhibitor_->inhibit(reason);
}

void QtPlatform::raiseTopWindow() {
  QWidget* top = QApplication::activeModalWidget();
  if (!top) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) top = w;
  }
  if (!top) return;
  if (top->isMinimized()) top->showNormal();
  raiseWindow(*top);
  top->activateWindow();
}

QString QtPlatform::nextShotName(std::string_view screen, std::string_view what) {
  const QString dir = QString::fromStdString(options_.screenshotDir);
  // A folder that cannot be made gives an empty name, which callers take as no picture, and uses
  // up no number.
  if (!QDir().mkpath(dir)) return {};
  char number[16];
  std::snprintf(number, sizeof number, "%04d", ++shots_);
  // All four parts are filled in by one call, so a percent sign in a screen name is not taken for
  // a placeholder.
  return QStringLiteral("%1/%2-%3-%4.png").arg(dir, QLatin1String(number), fromUtf8(screen), fromUtf8(what));
}

void QtPlatform::screenshot(QWidget* widget, std::string_view screen, std::string_view what) {
  if (options_.screenshotDir.empty() || !widget) return;
  const QString name = nextShotName(screen, what);
  if (!name.isEmpty()) widget->grab().save(name, "PNG");
}

void QtPlatform::progressShot(QWidget* window, std::string_view screen, int pos) {
  // The picture is read from the screen, so a window that is hidden or on no screen has nothing to
  // give.
  if (options_.screenshotDir.empty() || !window || !window->isVisible() || !window->screen()) return;
  char what[32];
  std::snprintf(what, sizeof what, "progress-%03d", pos);
  const QString name = nextShotName(screen, what);
  if (!name.isEmpty()) window->screen()->grabWindow(window->winId()).save(name, "PNG");
}

}  // namespace platform::qt
