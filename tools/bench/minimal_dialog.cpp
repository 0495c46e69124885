// The yardstick for the start-up benchmark: the smallest Qt 6 dialog program, one label and one
// button. With UPDATER_EXIT_ON_FIRST_SCREEN=1 it ends as soon as its dialog has been painted; with
// UPDATER_FIRST_SCREEN_STAMP=FILE it writes the moment of that paint to FILE, as the updater does.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tools/bench/quit_on_first_paint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle("Minimal");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel("A minimal dialog."));
  auto* ok = new QPushButton("OK");
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  layout->addWidget(ok);

  bench::QuitOnFirstPaint quit;
  quit.watch(dialog);
  // A modal run, as every screen of the updater has.
  dialog.exec();
  return 0;
}
