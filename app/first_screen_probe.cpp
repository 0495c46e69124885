#include "app/first_screen_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace app {

void FirstScreenProbe::installIfRequested() {
  const char* value = std::getenv("UPDATER_EXIT_ON_FIRST_SCREEN");
  if (value && std::strcmp(value, "1") == 0) QCoreApplication::instance()->installEventFilter(this);
}

bool FirstScreenProbe::eventFilter(QObject* watched, QEvent* event) {
  if (!fired_ && event->type() == QEvent::Paint) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->isWindow()) {
      fired_ = true;
      // After this paint: the timer's event also wakes the modal loop so that it sees the request.
      QTimer::singleShot(0, this, [this] {
        platform_.requestQuit(0);
        QCoreApplication::exit(0);  // also ends a message box's own loop
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app
