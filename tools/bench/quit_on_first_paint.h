#pragma once
// What the benchmark's yardsticks do as the updater's first-screen probe does: with
// UPDATER_FIRST_SCREEN_STAMP=FILE they write the moment of their first paint to FILE, and with
// UPDATER_EXIT_ON_FIRST_SCREEN=1 they end right after it, through their event loop.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "platform/paint_stamp.h"

namespace bench {

class QuitOnFirstPaint : public QObject {
 public:
  QuitOnFirstPaint() {
    const char* exit = std::getenv("UPDATER_EXIT_ON_FIRST_SCREEN");
    exit_ = exit && std::strcmp(exit, "1") == 0;
    stamp_ = std::getenv("UPDATER_FIRST_SCREEN_STAMP");
    if (stamp_ && !*stamp_) stamp_ = nullptr;
  }
  // Watches `window` when the environment asks for either.
  void watch(QObject& window) {
    if (exit_ || stamp_) window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !fired_) {
      fired_ = true;
      // After the paint, as the updater's probe does.
      QTimer::singleShot(0, qApp, [this] {
        if (stamp_) platform::writePaintStamp(stamp_);
        if (exit_) QCoreApplication::exit(0);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool exit_ = false;
  const char* stamp_ = nullptr;
  bool fired_ = false;
};

}  // namespace bench
