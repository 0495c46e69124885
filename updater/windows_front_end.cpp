// updater-windows: the program with its windows.
#include <QApplication>
#include <QGuiApplication>

#include "platform/qt/qt_platform.h"
#include "platform/qt/single_instance.h"
#include "platform/unblocked_error.h"
#include "updater/display_check.h"
#include "updater/first_screen_probe.h"
#include "updater/modules.h"

extern "C" updater::InhibitEntry updater_inhibit;  // bus_module.cpp, linked in

namespace updater {

bool windowsLinked() { return true; }

InhibitEntry* linkedInhibitor() { return &updater_inhibit; }

int runInWindows(int argc, char** argv, bool exitOnFirstScreen, const Run& run) {
  const platform::UnblockedError unblockedError;  // no line on standard error holds up the download
  endQuietlyWithoutDisplay();
  platform::qt::provideRuntimeFolder();
  QApplication application(argc, argv);
  windowSystemStarted();
  // The desktop entry's id: Wayland compositors take the windows' icon and name from it.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.cdrfirm.Updater"));
  platform::qt::QtPlatform platform;
  FirstScreenProbe probe(platform);
  probe.installIfRequested(exitOnFirstScreen);
  return run(platform);
}

}  // namespace updater
