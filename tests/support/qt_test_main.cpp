// The main of the tests that need a Qt application: the offscreen platform, so that no display is
// needed, and a runtime folder of their own, so that the single-instance lock they take is away from
// any updater the user runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "tests/support/scratch_dir.h"

namespace {

// The offscreen platform says so each time it cannot raise or grab; that is expected here.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("This plugin does not support"))) return;
  qt_message_output(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const test_support::ScratchDir runtime(test_support::ScratchDir::Aside, "updater-qt-test");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  qInstallMessageHandler(quietHandler);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
