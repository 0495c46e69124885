#include "updater/first_screen_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace updater {

namespace {

// The moment the first screen has been painted, for the start-up benchmark: CLOCK_MONOTONIC in
// nanoseconds, the clock its launcher read just before starting the program.
void writeStamp(const char* path) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(file);
  }
}

}  // namespace

void FirstScreenProbe::installIfRequested() {
  const char* value = std::getenv("UPDATER_EXIT_ON_FIRST_SCREEN");
  exit_ = value && std::strcmp(value, "1") == 0;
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
        if (!stampPath_.empty()) writeStamp(stampPath_.c_str());
        QCoreApplication::instance()->removeEventFilter(this);
        if (!exit_) return;
        platform_.requestQuit(0);
        QCoreApplication::exit(0);  // also ends a message box's own loop
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace updater
