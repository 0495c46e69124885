#include "platform/qt/qt_clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace platform::qt {

InputDropper::InputDropper() { QCoreApplication::instance()->installEventFilter(this); }

InputDropper::~InputDropper() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool InputDropper::isUserInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

bool InputDropper::eventFilter(QObject* watched, QEvent* event) {
  if (isUserInput(*event)) return true;
  // The close box of a window: only the one the window system sends, not a close made in code.
  if (event->type() == QEvent::Close && event->spontaneous() && watched->isWidgetType()) {
    event->ignore();
    return true;
  }
  return false;
}

void pumpWithoutInput() {
  InputDropper dropper;
  // Input already queued by the window system is delivered here, to the dropper.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QtClock::QtClock(Clock* inner) : inner_(inner) { elapsed_.start(); }

std::uint64_t QtClock::nowMs() const {
  return inner_ ? inner_->nowMs() : static_cast<std::uint64_t>(elapsed_.elapsed());
}

void QtClock::sleep(std::uint32_t ms) {
  if (inner_) {
    inner_->sleep(ms);
    pumpWithoutInput();
    return;
  }
  InputDropper dropper;
  if (ms > 0) {
    // Repaints and timers go on; the user's input waits in the window system's queue and is then
    // dropped below, as on a desktop where a busy program simply does not react.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : ms));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtClock::idle() { pumpWithoutInput(); }

void QtClock::advance(std::uint32_t ms) {
  if (inner_)
    inner_->sleep(ms);
}

}  // namespace platform::qt
