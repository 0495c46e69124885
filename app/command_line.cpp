/*
 * Reads the program's arguments with CLI11 into a CommandLine and settles the runs that end right
 * here. Help, version and usage errors return nothing; each path sets exitCode, so the caller can
 * rely on it either way.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace app {

std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                            std::ostream& err, int& exitCode) {
  CommandLine line;
  CLI::App cli{"Updates the firmware of the family's CD-R drives. Start it in the folder that holds "
               "CDRFIRM.BIN.",
               "updater"};
  // Zero or one value: a bare --emulate is accepted and leaves the scenario empty.
  CLI::Option* emulate =
      cli.add_option("--emulate", line.scenario,
                     "Work against an emulated drive instead of the SCSI generic driver; SCENARIO "
                     "describes the drives (default: one drive, empty and closed)")
          ->expected(0, 1)
          ->type_name("SCENARIO");
  cli.add_flag("--text", line.text,
               "Show the screens on this terminal and answer them by typing (the default where no "
               "graphical session is named but a terminal is at hand)")
      ->disable_flag_override();
  // Plain flags: "--version=3" or "--help=x" are usage errors, not requests.
  bool version = false;
  cli.set_help_flag("-h,--help", "Print this help and exit")->disable_flag_override();
  cli.add_flag("--version", version, "Print the version and exit")->disable_flag_override();
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << cli.help();
    exitCode = 0;
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    err << "updater: " << e.what() << " (see updater --help)\n";
    exitCode = 2;
    return std::nullopt;
  }
  exitCode = 0;
  if (version) {
    out << kProgramVersion << '\n';
    return std::nullopt;
  }
  // Counted rather than judged by the scenario, which is empty both for a bare --emulate and
  // without the option.
  line.emulate = emulate->count() > 0;
  return line;
}

}  // namespace app
