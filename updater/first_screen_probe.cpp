#include "updater/first_screen_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/paint_stamp.h"

namespace updater {

void FirstScreenProbe::installIfRequested(bool exit) {
  exit_ = exit;
  if (const char* path = std::getenv("UPDATER_FIRST_SCREEN_STAMP"); path && *path) stampPath_ = path;
  if (exit_ || !stampPath_.empty()) QCoreApplication::instance()->installEventFilter(this);
}

bool FirstScreenProbe::eventFilter(QObject* watched, QEvent* event) {
  if (!fired_ && event->type() == QEvent::Paint) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->isWindow()) {
      fired_ = true;
      // After this paint: the timer's event also wakes the modal loop so that it sees the request.
      QTimer::singleShot(0, this, [this] {
        if (!stampPath_.empty()) platform::writePaintStamp(stampPath_.c_str());
        QCoreApplication::instance()->removeEventFilter(this);
        if (!exit_) return;
        platform_.setOutcome(platform::Outcome::FirstScreenShown);
        platform_.requestQuit(0);
        QCoreApplication::exit(0);  // also ends a message box's own loop
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace updater
