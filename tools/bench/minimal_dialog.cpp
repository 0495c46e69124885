// The yardstick for the start-up benchmark: the smallest Qt 6 dialog program, one label and one
// button. With UPDATER_EXIT_ON_FIRST_SCREEN=1 it ends as soon as its dialog has been painted; with
// UPDATER_FIRST_SCREEN_STAMP=FILE it writes the moment of that paint to FILE, as the updater does.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/paint_stamp.h"

namespace {

class QuitOnFirstPaint : public QObject {
 public:
  QuitOnFirstPaint(bool exit, const char* stamp) : exit_(exit), stamp_(stamp) {}
  bool exitRequested() const { return exit_; }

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
  bool exit_;
  const char* stamp_;
  bool fired_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle("Minimal");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel("A minimal dialog."));
  auto* ok = new QPushButton("OK");
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  layout->addWidget(ok);

  const char* env = std::getenv("UPDATER_EXIT_ON_FIRST_SCREEN");
  const char* stamp = std::getenv("UPDATER_FIRST_SCREEN_STAMP");
  if (stamp && !*stamp) stamp = nullptr;
  QuitOnFirstPaint quit(env && std::strcmp(env, "1") == 0, stamp);
  if (quit.exitRequested() || stamp) dialog.installEventFilter(&quit);
  // A modal run, as every screen of the updater has.
  dialog.exec();
  return 0;
}
