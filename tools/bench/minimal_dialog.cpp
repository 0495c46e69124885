// The yardstick for the start-up benchmark: the smallest Qt 6 dialog program, one label and one
// button. With UPDATER_EXIT_ON_FIRST_SCREEN=1 it ends as soon as its dialog has been painted.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

namespace {

class QuitOnFirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !fired_) {
      fired_ = true;
      QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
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

  QuitOnFirstPaint quit;
  const char* env = std::getenv("UPDATER_EXIT_ON_FIRST_SCREEN");
  if (env && std::strcmp(env, "1") == 0) dialog.installEventFilter(&quit);
  // A modal run, as every screen of the updater has.
  dialog.exec();
  return 0;
}
