// The rehearsal through the real windows: the Qt back end with the scripted user working the widgets.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <variant>

#include "platform/headless/headless_platform.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/single_instance.h"
#include "rehearsal/lock_folder.h"
#include "tools/updater-rehearse/qt_play.h"

namespace updater_rehearse {

int playQt(const rehearsal::Scenario& scenario, const QtPlayOptions& options, int argc, char** argv,
           std::ostream& out, std::ostream& err) {
  if (options.display.empty()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("DISPLAY", options.display.c_str(), 1);
  }
  if (!options.screenshots.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.screenshots, ec);
    if (ec) {
      err << "updater-rehearse: cannot make " << options.screenshots.string() << ": " << ec.message() << '\n';
      return rehearsal::kExitNotPlayable;
    }
  }
  // The screenshot folder is named before the run moves into its scratch directory.
  const std::string shots =
      options.screenshots.empty() ? std::string() : std::filesystem::absolute(options.screenshots).string();

  // Made before the platform and removed after it, when the lock has been let go.
  const auto scratchLock = rehearsal::ScratchLockFolder::make();
  if (const rehearsal::Error* problem = std::get_if<rehearsal::Error>(&scratchLock)) {
    err << "updater-rehearse: " << problem->text() << '\n';
    return rehearsal::kExitNotPlayable;
  }
  const rehearsal::ScratchLockFolder& lockFolder = std::get<rehearsal::ScratchLockFolder>(scratchLock);

  platform::qt::provideRuntimeFolder(QString::fromStdString(lockFolder.path()));
  QApplication application(argc, argv);
  platform::headless::VirtualClock virtualClock;
  virtualClock.setLimit(scenario.timeLimitMs);

  rehearsal::Rehearsal rehearsal(scenario, out, err, options.play);
  platform::qt::QtOptions qtOptions;
  qtOptions.clock = options.realTime ? nullptr : &virtualClock;
  qtOptions.script = &rehearsal.script();
  qtOptions.screenshotDir = shots;
  qtOptions.localeId = scenario.locale;
  platform::qt::QtPlatform platform(qtOptions);
  platform.setLockFolder(lockFolder.path());
  rehearsal.setKeyHandler([&platform](const platform::KeyState& keys) { platform.setKeys(keys); });
  if (!options.realTime) rehearsal.setWakeClock(&virtualClock);
  if (scenario.eventFailures) platform.failEventCreations(scenario.eventFailures);
  for (auto n : scenario.failedEventNumbers) platform.failEventCreationNumber(n);
  // Another instance that already runs holds the rehearsal's lock, as a real one would: the program's
  // own claim then finds it and asks it to come to the front.
  std::unique_ptr<platform::qt::SingleInstance> otherInstance;
  if (scenario.otherInstance) {
    otherInstance = std::make_unique<platform::qt::SingleInstance>(QString::fromStdString(qtOptions.instanceName),
                                                                   QString::fromStdString(lockFolder.path()));
    if (otherInstance->claim([] {}) != platform::qt::SingleInstance::Claim::Only) {
      err << "updater-rehearse: cannot stage the other instance: " << otherInstance->problem().toStdString() << '\n';
      return rehearsal::kExitNotPlayable;
    }
  }
  const int status = rehearsal.run(platform);
  if (!shots.empty()) err << "updater-rehearse: " << platform.screenshotCount() << " screenshots in " << shots << '\n';
  return status;
}

}  // namespace updater_rehearse
