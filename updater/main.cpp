// The program on the desktop, built twice: updater-windows (Qt windows, or the terminal) and updater-text
// (the terminal; a run in windows is handed over to updater-windows), both started by `updater`
// (updater/launcher.cpp). Over the Linux SCSI generic driver, or over an emulated bus with --emulate.
//
// Each update attempt goes into the user's update record ($XDG_STATE_HOME/updater, record/), the run's
// trace beside it; `--history` prints it.
//
// Four environment variables serve tests and measurements, never the user's run:
//   UPDATER_TRANSCRIPT=FILE         writes the run's JSON Lines transcript to FILE;
//   UPDATER_FIRST_SCREEN_STAMP=FILE writes the moment the first screen showed to FILE (the start-up benchmark);
//   UPDATER_EXIT_ON_FIRST_SCREEN=1  ends the program as soon as its first screen shows (--emulate only);
//   UPDATER_TEXT_SPEED=N            on the terminal, pauses and timers take an Nth of their time (--emulate only).
// The exit status says what the run came to (app/exit_status.h).
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/exit_status.h"
#include "app/program.h"
#include "emulator/emulated_bus.h"
#include "platform/stderr_text.h"
#include "platform/text/text_platform.h"
#include "platform/transcript.h"
#include "record/recorder.h"
#include "record/trace_stream.h"
#include "rehearsal/emulation_scenario.h"
#include "res/catalogue.h"
#include "scsi/sg/sg_pass_through.h"
#include "scsi/sg/system_calls.h"
#include "updater/command_line.h"
#include "updater/display_check.h"
#include "updater/history_command.h"
#include "updater/modules.h"

namespace {

// The emulated drives are built before the windows exist (a bad scenario is reported without a
// display); their time is the platform's once it is there.
class PlatformClock : public platform::Clock {
 public:
  void attach(platform::Clock& clock) { clock_ = &clock; }
  std::uint64_t nowMs() const override { return clock_->nowMs(); }
  void sleep(std::uint32_t ms) override { clock_->sleep(ms); }
  void idle() override { clock_->idle(); }
  bool isVirtual() const override { return clock_->isVirtual(); }

 private:
  platform::Clock* clock_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  // The process is the updater's, whichever of its programs runs it: `pgrep -x updater`, `killall
  // updater` and the process lists find it by that name.
  ::prctl(PR_SET_NAME, "updater", 0, 0, 0);
  res::Catalogue catalogue = res::Catalogue::builtIn();
  int exitCode = 0;
  std::optional<updater::CommandLine> line =
      updater::parseCommandLine(argc, argv, catalogue.text(res::row::kFileName), std::cout, std::cerr, exitCode);
  if (!line) return exitCode;
  const std::filesystem::path stateFolder = updater::recordFolder();
  if (line->history) return updater::printHistory(stateFolder, line->json, std::cout, std::cerr);
  // A run in windows is updater-windows's: handed over before this one changes anything (its folder,
  // its messages).
  if (!updater::windowsLinked() && updater::windowsChosen(line->text)) return updater::handOverToWindows(argv);
  // Started on a folder or an image (a launcher, a file manager's "Open with"): the run is the one
  // the user would have had in that folder.
  if (!line->folder.empty() && ::chdir(line->folder.c_str()) != 0) {
    std::cerr << "updater: " << platform::stderrText(line->folder) << ": cannot work in this folder: " << std::strerror(errno) << '\n';
    return app::kExitUsage;
  }
  const updater::TestSettings tests = updater::testSettings(line->emulate, std::cerr);

  PlatformClock busClock;
  std::unique_ptr<emulator::EmulatedBus> bus;
  if (line->emulate) {
    bus = std::make_unique<emulator::EmulatedBus>(busClock);
    if (line->scenario.empty()) {
      bus->addDrive(emulator::DriveConfig{});  // KOLVAR KV930 at 0:2, revision 1000, empty, closed
    } else {
      const auto loaded = rehearsal::loadEmulationScenario(line->scenario, *bus, catalogue);
      if (const auto* problem = std::get_if<rehearsal::Error>(&loaded)) {
        std::cerr << "updater: " << platform::stderrText(line->scenarioAsGiven + ": " + problem->text()) << '\n';
        return app::kExitUsage;
      }
      if (const auto& left = std::get<rehearsal::EmulationScenario>(loaded).filesLeftOut; !left.empty()) {
        std::string names;
        for (const std::string& name : left) names += (names.empty() ? "" : ", ") + name;
        std::cerr << "updater: " << platform::stderrText(line->scenarioAsGiven + ": the scenario's files (" + names + ")")
                  << " are left out; the program works with the folder's own\n";
      }
    }
  }

  const updater::FrontEnd frontEnd = updater::chooseFrontEnd(line->text, std::cerr);
  if (frontEnd == updater::FrontEnd::None) return app::kExitCheckStopped;

  // The run on the platform chosen: its trace and transcript, the drives, the update record, the program.
  auto run = [&](platform::Platform& platform) {
    busClock.attach(platform.clock());
    // A transcript of the run, when asked for: what the screens showed and every command sent.
    std::ofstream transcriptFile;
    if (const char* path = std::getenv("UPDATER_TRANSCRIPT"); path && *path) {
      transcriptFile.open(path, std::ios::out | std::ios::trunc);
    }
    // The same lines are the run's trace, which the update record keeps beside it for an update.
    record::TraceStream trace(transcriptFile.is_open() ? &transcriptFile : nullptr);
    platform.setTranscript(platform::Transcript(trace, platform.clock()));
    record::Recorder recorder(stateFolder, std::cerr);
    recorder.setTrace(&trace);

    std::unique_ptr<scsi::PassThrough> passThrough;
    if (bus) {
      passThrough = std::move(bus);
    } else {
      auto sg = std::make_unique<scsi::sg::SgPassThrough>(platform.clock(), scsi::sg::realSystemCalls(), std::cerr);
      recorder.setBackend([devices = sg.get()](std::uint8_t adapter, std::uint8_t target) {
        record::Backend backend{"sg", {}, {}};
        if (const scsi::sg::SgDevice* device = devices->devices().find(adapter, target)) {
          backend.node = device->node;
          backend.address = device->address;
        }
        return backend;
      });
      passThrough = std::move(sg);
    }
    app::runProgram(platform, *passThrough, catalogue, &recorder);
    platform.setTranscript({});  // the trace goes with this run
    return app::exitStatus(platform.outcome());
  };

  if (frontEnd == updater::FrontEnd::Terminal) {
    // No Qt until a download needs the session inhibitor; the locale is the environment's, as it is
    // for the windows.
    std::setlocale(LC_ALL, "");
    updater::ModuleInhibitor inhibitor;
    platform::text::TextOptions options = updater::terminalOptions(tests);
    options.inhibitor = [&inhibitor](std::string_view reason) { return inhibitor.inhibit(reason); };
    platform::text::TextPlatform platform(std::move(options));
    return run(platform);
  }

  return updater::runInWindows(argc, argv, tests.exitOnFirstScreen, run);
}
