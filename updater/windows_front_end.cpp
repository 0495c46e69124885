// updater-windows.so: the program's windows, loaded by `updater` for a run that has them.
#include <QApplication>
#include <QGuiApplication>

#include "platform/qt/qt_platform.h"
#include "platform/qt/single_instance.h"
#include "platform/unblocked_error.h"
#include "updater/display_check.h"
#include "updater/first_screen_probe.h"
#include "updater/modules.h"

extern "C" __attribute__((visibility("default"))) int updater_run_windows(int argc, char** argv, bool exitOnFirstScreen,
                                                                          const updater::Run& run) {
  const platform::UnblockedError unblockedError;  // no line on standard error holds up the download
  updater::endQuietlyWithoutDisplay();
  platform::qt::provideRuntimeFolder();
  QApplication application(argc, argv);
  updater::windowSystemStarted();
  // The desktop entry's id: Wayland compositors take the windows' icon and name from it.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.cdrfirm.Updater"));
  platform::qt::QtPlatform platform;
  updater::FirstScreenProbe probe(platform);
  probe.installIfRequested(exitOnFirstScreen);
  return run(platform);
}

static_assert(std::is_same_v<decltype(updater_run_windows), updater::WindowsEntry>);
