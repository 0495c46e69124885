#pragma once
// The whole program through real windows on the offscreen platform, with a scripted user and virtual
// time, over one emulated drive (KOLVAR KV930 at 0:2, revision 1000, empty, closed).
#include <QTemporaryDir>

#include <memory>

#include "app/program.h"
#include "emulator/emulated_bus.h"
#include "platform/qt/qt_platform.h"
#include "tests/support/program_fixture.h"

namespace startup_test {

// A run of the whole program through real windows, with a scripted user and virtual time.
struct QtRun {
  explicit QtRun(const char* locale) : bus(clock) {
    writeImage({});
    bus.addDrive(emulator::DriveConfig{});
    platform::qt::QtOptions options;
    options.clock = &clock;
    options.script = &script;
    options.localeId = locale;
    qt = std::make_unique<platform::qt::QtPlatform>(options);
    qt->setLockFolder(lockFolder.path().toStdString());  // never the user's own lock
  }
  int run() { return app::runProgram(*qt, bus, catalogue); }

  ScratchDir dir;
  QTemporaryDir lockFolder;
  platform::headless::VirtualClock clock;
  Script script;
  emulator::EmulatedBus bus;
  res::Catalogue catalogue = res::Catalogue::builtIn();
  std::unique_ptr<platform::qt::QtPlatform> qt;
};

}  // namespace startup_test
