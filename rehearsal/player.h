#pragma once
// Plays a scenario: the real program on a given platform against the scenario's emulated drives, in
// a fresh scratch working directory, writing the transcript as JSON Lines.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

#include "emulator/emulated_bus.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "rehearsal/scenario.h"
#include "rehearsal/scenario_script.h"
#include "rehearsal/transcript_tap.h"
#include "rehearsal/work_dir.h"
#include "res/catalogue.h"
#include "scsi/pass_through.h"

namespace rehearsal {

// Exit statuses of a rehearsal.
inline constexpr int kExitRanToEnd = 0;
inline constexpr int kExitNotPlayable = 1;
inline constexpr int kExitBadScenario = 2;

// The run went past one of its scenario's limits (steps, transcript size); abandoned like a stalled one.
struct LimitReached : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The scenario's rows and terms texts replaced or removed in `catalogue`.
void applyCatalogue(const Scenario& scenario, res::Catalogue& catalogue);
// The scenario's SCSI layer answer, drives, strict mode and signal failures on `bus`.
void configureBus(const Scenario& scenario, emulator::EmulatedBus& bus);

struct PlayOptions {
  std::filesystem::path workParent;  // where the scratch directory is made (default: temporary folder)
  bool keepWorkDir = false;
  // When set, the program talks to this pass-through (made on the platform's clock) instead of the
  // scenario's in-process bus; the scenario's drives are then served from outside.
  std::function<std::unique_ptr<scsi::PassThrough>(platform::Clock&)> passThrough;
  // With `passThrough`: how a change the user makes to a drive reaches the drive served outside.
  std::function<void(const DriveChange&)> driveChange;
  // Where the run keeps its update record (default: a folder of the scratch directory, so that a
  // rehearsal never touches the user's own).
  std::filesystem::path recordFolder;
};

// The scratch directory's folder for the update record, and the moment virtual time 0 stands for in it.
inline constexpr const char* kRecordFolder = ".updater-state";
inline constexpr std::int64_t kRecordEpochSeconds = 946684800;  // 2000-01-01T00:00:00Z

// One rehearsal. Make it, build the platform with script(), then run(platform).
class Rehearsal {
 public:
  Rehearsal(const Scenario& scenario, std::ostream& out, std::ostream& err, PlayOptions options = {});
  ~Rehearsal();

  // The scripted user, to hand to the platform.
  ScenarioScript& script() { return script_; }
  // How the platform holds keys down for the scripted user.
  void setKeyHandler(std::function<void(const platform::KeyState&)> handler) { setKeys_ = std::move(handler); }
  // The virtual clock under the platform's, when there is one: changes tied to a virtual time then
  // happen exactly at it, also in the middle of a pause.
  void setWakeClock(platform::headless::VirtualClock* clock) { wakeClock_ = clock; }

  // Prepares the working directory, runs the program and returns the exit status.
  int run(platform::Platform& platform);

  emulator::EmulatedBus* bus() { return bus_.get(); }

 private:
  void stalled(const std::string& screen, const std::string& text);
  // Throws LimitReached once the transcript has gone past the scenario's step or size limit.
  void checkLimits() const;
  void replaceFile(const FileReplacement& replacement);
  void changeDrive(const DriveChange& change);

  const Scenario& scenario_;
  std::ostream& err_;
  res::Catalogue catalogue_;
  Result<WorkDir> work_;  // made with the rehearsal; a failure is reported when it runs
  TranscriptTap tap_;
  ScenarioScript script_;
  platform::Platform* platform_ = nullptr;
  std::unique_ptr<emulator::EmulatedBus> bus_;
  std::function<std::unique_ptr<scsi::PassThrough>(platform::Clock&)> makePassThrough_;
  std::unique_ptr<scsi::PassThrough> passThrough_;
  std::function<void(const DriveChange&)> externalDriveChange_;
  std::function<void(const platform::KeyState&)> setKeys_;
  std::filesystem::path recordFolder_;
  platform::headless::VirtualClock* wakeClock_ = nullptr;
};

// The headless run: virtual time, no windows.
int playHeadless(const Scenario& scenario, std::ostream& out, std::ostream& err, PlayOptions options = {});

}  // namespace rehearsal
