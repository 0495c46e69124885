// updater-rehearse SCENARIO.json: plays a scenario on the real program, headless in virtual time,
// through the real windows (--qt) or on a terminal (--text), and writes the transcript to standard
// output.
#include <CLI/CLI.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>

#include "platform/stderr_text.h"
#include "rehearsal/player.h"
#include "rehearsal/text_play.h"
#include "res/version.h"
#include "scsi/sg/sg_pass_through.h"
#include "tools/updater-rehearse/qt_play.h"
#include "tools/updater-rehearse/unclaimed_pass_through.h"

// Puts drive N on the bus or takes it off by running DIR/presentN with 1 or 0, and waits until it is
// done (the device is then there, or gone, for the program's next command). False when there is no
// such program.
bool plugDrive(const std::string& dir, int drive, bool present) {
  const std::string program = dir + "/present" + std::to_string(drive);
  if (::access(program.c_str(), X_OK) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), program.c_str(), present ? "1" : "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "updater-rehearse: " << program << " did not put drive " << drive << (present ? " on" : " off")
              << " the bus\n";
  }
  return true;
}

// One line per change ("medium 1", "tray 0") to whoever serves the drive; it reads them before the
// next command, so the line must be written before that command is sent.
void tellDrive(const std::string& dir, const rehearsal::DriveChange& change) {
  const std::string path = dir + "/drive" + std::to_string(change.drive);
  std::ofstream control(path, std::ios::app);
  if (change.medium) control << "medium " << (*change.medium ? 1 : 0) << '\n';
  if (change.trayOpen) control << "tray " << (*change.trayOpen ? 1 : 0) << '\n';
  const bool plugged = change.present && plugDrive(dir, change.drive, *change.present);
  if ((change.present && !plugged) || change.revision || change.vendor || change.product) {
    std::cerr << "updater-rehearse: drive " << change.drive
              << ": a drive served outside is told only of its disc and tray\n";
  }
  control.flush();
  if (!control) std::cerr << "updater-rehearse: cannot tell " << platform::stderrText(path) << " of the drive change\n";
}

// The kernel rig's drives behind the SCSI generic driver are emulated ones: they take the scenario's
// synthetic images, which a real drive is never sent.
class RigSgPassThrough : public scsi::sg::SgPassThrough {
 public:
  using SgPassThrough::SgPassThrough;
  // Only this answer differs from the base class; the sending of commands and the claim are
  // inherited.
  bool takesSyntheticImages() const override { return true; }
};

// Looks through the four places where a scenario names file contents: its files, its replacements,
// and the files of its changes and of its steps. One image is enough for true. The --sg refusal in
// main rests on this answer, so a new place that can hold a FileSpec has to be searched here too.
bool generatesImage(const rehearsal::Scenario& scenario) {
  const auto generated = [](const rehearsal::FileSpec& f) { return f.kind == rehearsal::FileSpec::Kind::Image; };
  const auto anyOf = [&](const std::vector<rehearsal::FileReplacement>& list) {
    for (const auto& r : list) {
      if (generated(r.with)) return true;
    }
    return false;
  };
  for (const auto& [name, file] : scenario.files) {
    if (generated(file)) return true;
  }
  if (anyOf(scenario.replacements)) return true;
  for (const auto& change : scenario.changes) {
    if (anyOf(change.files)) return true;
  }
  for (const auto& step : scenario.steps) {
    if (anyOf(step.files)) return true;
  }
  return false;
}

int main(int argc, char** argv) {
  CLI::App cli{"Plays a rehearsal scenario on the updater against emulated drives and writes a JSON Lines transcript.",
               "updater-rehearse"};
  std::string scenarioPath;
  bool qt = false;
  bool text = false;
  std::string terminalLog;
  bool realTime = false;
  std::string screenshots;
  std::string display;
  std::string workParent;
  bool keep = false;
  bool sg = false;
  bool allowSynthetic = false;
  std::string driveControl;
  bool noClaim = false;
  bool version = false;
  cli.add_option("SCENARIO", scenarioPath, "scenario file (JSON)");
  cli.add_flag("--version", version, "print the version and exit")->disable_flag_override();
  cli.add_flag("--qt", qt, "play through the real windows (offscreen unless --display is given)");
  cli.add_flag("--text", text, "play through the terminal back end on a pseudo-terminal: the user types keys");
  cli.add_option("--terminal", terminalLog, "with --text: save everything the terminal showed into this file");
  cli.add_option("--display", display, "X display for --qt (default: offscreen)");
  cli.add_flag("--real-time", realTime, "with --qt: pauses and timers take real time");
  cli.add_option("--screenshots", screenshots, "with --qt: save a PNG of every screen into this folder");
  cli.add_option("--work-parent", workParent, "make the scratch working directory here");
  cli.add_flag("--sg", sg, "send the commands through the Linux SCSI generic driver (/dev/sg*) to real or "
              "externally served drives instead of the scenario's in-process ones");
  cli.add_option("--sg-drive-control", driveControl,
                 "with --sg: tell the user's changes to drive N (disc, tray) by writing a line to DIR/driveN, and "
                 "put it on the bus or off by running DIR/presentN 1 or 0 where that program exists");
  cli.add_flag("--no-claim", noClaim,
              "with --sg, for measurements only: the drive is not claimed for the download, so the kernel's "
              "media polling and other programs still reach it");
  cli.add_flag("--allow-synthetic", allowSynthetic,
               "with --sg: send synthetic images through the driver; only for the kernel rig, whose drives "
               "behind it are emulated");
  cli.add_flag("--keep", keep, "keep the scratch working directory and print where it is");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    // A usage error is one line that names the program, and the status of a bad scenario.
    std::cerr << "updater-rehearse: " << platform::stderrText(e.what()) << " (see updater-rehearse --help)\n";
    return rehearsal::kExitBadScenario;
  }
  if (version) {
    if (!scenarioPath.empty()) {
      std::cerr << "updater-rehearse: --version takes no scenario (see updater-rehearse --help)\n";
      return rehearsal::kExitBadScenario;
    }
    std::cout << "updater-rehearse " << res::kVersion << '\n';
    return 0;
  }
  if (scenarioPath.empty()) {
    std::cerr << "updater-rehearse: SCENARIO is required (see updater-rehearse --help)\n";
    return rehearsal::kExitBadScenario;
  }
  if ((realTime || !screenshots.empty() || !display.empty()) && !qt) {
    std::cerr << "updater-rehearse: --real-time, --screenshots and --display need --qt\n";
    return rehearsal::kExitBadScenario;
  }
  if (noClaim && !sg) {
    std::cerr << "updater-rehearse: --no-claim needs --sg\n";
    return rehearsal::kExitBadScenario;
  }
  if (allowSynthetic && !sg) {
    std::cerr << "updater-rehearse: --allow-synthetic needs --sg\n";
    return rehearsal::kExitBadScenario;
  }
  if (!driveControl.empty() && !sg) {
    std::cerr << "updater-rehearse: --sg-drive-control needs --sg\n";
    return rehearsal::kExitBadScenario;
  }
  if ((qt && text) || (!terminalLog.empty() && !text)) {
    std::cerr << "updater-rehearse: --text goes without --qt, and --terminal needs --text\n";
    return rehearsal::kExitBadScenario;
  }

  auto loaded = rehearsal::loadScenario(scenarioPath);
  if (auto* error = std::get_if<rehearsal::ScenarioError>(&loaded)) {
    std::cerr << "updater-rehearse: " << platform::stderrText(scenarioPath + ": " + error->text()) << '\n';
    return rehearsal::kExitBadScenario;
  }
  const auto& scenario = std::get<rehearsal::Scenario>(loaded);
  // Through the SCSI generic driver a generated image could reach a real drive of the family: only the
  // rig, whose drives there are emulated, may do that.
  if (sg && !allowSynthetic && generatesImage(scenario)) {
    std::cerr << "updater-rehearse: " << platform::stderrText(scenarioPath)
              << ": the scenario generates a firmware image, which must never reach a real drive through "
                 "--sg (only the kernel rig, whose drives are emulated, passes --allow-synthetic)\n";
    return rehearsal::kExitBadScenario;
  }
  rehearsal::PlayOptions options;
  options.workParent = workParent;
  options.keepWorkDir = keep;
  if (sg) {
    options.passThrough = [noClaim, allowSynthetic](platform::Clock& clock) -> std::unique_ptr<scsi::PassThrough> {
      std::unique_ptr<scsi::PassThrough> sgBackEnd;
      if (allowSynthetic) {
        sgBackEnd = std::make_unique<RigSgPassThrough>(clock, scsi::sg::realSystemCalls(), std::cerr);
      } else {
        sgBackEnd = std::make_unique<scsi::sg::SgPassThrough>(clock, scsi::sg::realSystemCalls(), std::cerr);
      }
      if (noClaim) return std::make_unique<updater_rehearse::UnclaimedPassThrough>(std::move(sgBackEnd));
      return sgBackEnd;
    };
    if (!driveControl.empty()) {
      options.driveChange = [driveControl](const rehearsal::DriveChange& change) {
        tellDrive(driveControl, change);
      };
    }
  }

  int status;
  if (text) {
    std::ofstream log;
    rehearsal::TextPlayOptions t;
    if (!terminalLog.empty()) {
      log.open(terminalLog, std::ios::out | std::ios::trunc | std::ios::binary);
      if (!log) {
        std::cerr << "updater-rehearse: cannot write " << terminalLog << '\n';
        return rehearsal::kExitNotPlayable;
      }
      t.terminal = &log;
    }
    status = rehearsal::playText(scenario, std::cout, std::cerr, options, t);
  } else if (qt) {
    updater_rehearse::QtPlayOptions q{options, realTime, screenshots, display};
    status = updater_rehearse::playQt(scenario, q, argc, argv, std::cout, std::cerr);
  } else {
    status = rehearsal::playHeadless(scenario, std::cout, std::cerr, options);
  }
  return status;
}
