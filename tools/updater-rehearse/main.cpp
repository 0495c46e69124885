// updater-rehearse SCENARIO.json: plays a scenario on the real program, headless in virtual time,
// through the real windows (--qt) or on a terminal (--text), and writes the transcript to standard
// output.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <string>

#include "rehearsal/player.h"
#include "rehearsal/text_play.h"
#include "scsi/sg/sg_pass_through.h"
#include "tools/updater-rehearse/qt_play.h"

// One line per change ("medium 1", "tray 0") to whoever serves the drive; it reads them before the
// next command, so the line must be written before that command is sent.
void tellDrive(const std::string& path, const rehearsal::DriveChange& change) {
  std::ofstream control(path, std::ios::app);
  if (change.medium) control << "medium " << (*change.medium ? 1 : 0) << '\n';
  if (change.trayOpen) control << "tray " << (*change.trayOpen ? 1 : 0) << '\n';
  control.flush();
  if (!control) std::cerr << "updater-rehearse: cannot tell " << path << " of the drive change\n";
}

int main(int argc, char** argv) {
  CLI::App cli{"Plays a rehearsal scenario on the updater against emulated drives and writes a JSON Lines transcript."};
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
  std::string driveControl;
  cli.add_option("SCENARIO", scenarioPath, "scenario file (JSON)")->required();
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
                 "with --sg: tell the user's changes to drive N (disc, tray) by writing a line to DIR/driveN");
  cli.add_flag("--keep", keep, "keep the scratch working directory and print where it is");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    return code == 0 ? 0 : rehearsal::kExitBadScenario;
  }
  if ((realTime || !screenshots.empty() || !display.empty()) && !qt) {
    std::cerr << "updater-rehearse: --real-time, --screenshots and --display need --qt\n";
    return rehearsal::kExitBadScenario;
  }
  if ((qt && text) || (!terminalLog.empty() && !text)) {
    std::cerr << "updater-rehearse: --text goes without --qt, and --terminal needs --text\n";
    return rehearsal::kExitBadScenario;
  }

  auto loaded = rehearsal::loadScenario(scenarioPath);
  if (auto* error = std::get_if<rehearsal::ScenarioError>(&loaded)) {
    std::cerr << "updater-rehearse: " << scenarioPath << ": " << error->text() << '\n';
    return rehearsal::kExitBadScenario;
  }
  const auto& scenario = std::get<rehearsal::Scenario>(loaded);
  rehearsal::PlayOptions options;
  options.workParent = workParent;
  options.keepWorkDir = keep;
  if (sg) {
    options.passThrough = [](platform::Clock& clock) -> std::unique_ptr<scsi::PassThrough> {
      return std::make_unique<scsi::sg::SgPassThrough>(clock, scsi::sg::realSystemCalls(), std::cerr);
    };
    if (!driveControl.empty()) {
      options.driveChange = [driveControl](const rehearsal::DriveChange& change) {
        tellDrive(driveControl + "/drive" + std::to_string(change.drive), change);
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
    QtPlayOptions q{options, realTime, screenshots, display};
    status = playQt(scenario, q, argc, argv, std::cout, std::cerr);
  } else {
    status = rehearsal::playHeadless(scenario, std::cout, std::cerr, options);
  }
  return status;
}
