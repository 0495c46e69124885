#include "updater/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>

#include "platform/stderr_text.h"
#include "res/version.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// The folder `place` names: itself when it is a folder, the folder that holds it when it is the
// image; else why it is neither.
std::optional<std::string> folderOf(const std::string& place, std::string_view imageName, std::string& error) {
  std::error_code ec;
  if (fs::is_directory(place, ec)) return place;
  const fs::path path(place);
  if (path.filename() != fs::path(imageName)) {
    error = fs::exists(path, ec) ? "not a folder, and an image must be named " + std::string(imageName)
                                 : "no such folder or image";
    return std::nullopt;
  }
  // The image itself may be missing: the program then says so in its own window.
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, ec)) {
    error = "no folder " + parent.string() + " to hold the image";
    return std::nullopt;
  }
  return parent.string();
}

// The help names --emulate as it is written; the flag's own name carries the empty default "{}".
class Help : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    if (!positional && opt->check_lname("emulate")) return "--emulate[=SCENARIO]";
    return CLI::Formatter::make_option_name(opt, positional);
  }
};

}  // namespace

std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv, std::string_view imageName,
                                            std::ostream& out, std::ostream& err, int& exitCode) {
  CommandLine line;
  const std::string image(imageName);
  CLI::App cli{"Updates the firmware of the family's CD-R drives. Start it in the folder that holds " + image +
                   ", or name that folder or the image.",
               "updater"};
  // A flag, so that a folder after it is never taken for the scenario: --emulate=SCENARIO only.
  CLI::Option* emulate =
      cli.add_flag("--emulate{}", line.scenario,
                   "Work against an emulated drive instead of the SCSI generic driver; --emulate=SCENARIO "
                   "describes the drives (default: one drive, empty and closed)");
  cli.formatter(std::make_shared<Help>());
  std::string place;
  CLI::Option* placed =
      cli.add_option("FOLDER|IMAGE", place, "Work in this folder, or in the one that holds this image (named " +
                                                image + ")")
          ->type_name("");
  cli.add_flag("--text", line.text,
               "Show the screens on this terminal and answer them by typing (the default where no "
               "graphical session is named but a terminal is at hand)")
      ->disable_flag_override();
  cli.add_flag("--history", line.history, "Print the update record, newest first, and exit")
      ->disable_flag_override();
  cli.add_flag("--json", line.json, "With --history: print the record as stored, one JSON object a line")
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
    err << "updater: " << platform::stderrText(e.what()) << " (see updater --help)\n";
    exitCode = 2;
    return std::nullopt;
  }
  // The record is printed on its own; --json says how.
  const char* misuse = nullptr;
  if (line.json && !line.history) misuse = "--json goes with --history";
  if (line.history && (emulate->count() > 0 || line.text || placed->count() > 0))
    misuse = "--history takes no other option but --json";
  if (misuse) {
    err << "updater: " << misuse << " (see updater --help)\n";
    exitCode = 2;
    return std::nullopt;
  }
  exitCode = 0;
  if (version) {
    out << "updater " << res::kVersion << '\n';
    return std::nullopt;
  }
  line.emulate = emulate->count() > 0;
  if (placed->count() > 0) {
    std::string error;
    std::optional<std::string> folder = folderOf(place, imageName, error);
    if (!folder) {
      err << "updater: " << platform::stderrText(place + ": " + error) << " (see updater --help)\n";
      exitCode = 2;
      return std::nullopt;
    }
    line.folder = *folder;
  }
  // A scenario named on the command line is where the user's shell was, not in the folder worked in.
  if (!line.scenario.empty()) {
    line.scenarioAsGiven = line.scenario;
    std::error_code ec;
    const fs::path absolute = fs::absolute(line.scenario, ec);
    if (!ec) line.scenario = absolute.string();
  }
  return line;
}

TestSettings testSettings(bool emulated, std::ostream& err) {
  TestSettings settings;
  std::string ignored;
  auto given = [&](const char* name) -> const char* {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return nullptr;
    if (emulated) return value;
    ignored += (ignored.empty() ? "" : ", ") + std::string(name);
    return nullptr;
  };
  if (const char* speed = given("UPDATER_TEXT_SPEED")) {
    const long n = std::strtol(speed, nullptr, 10);
    if (n > 1 && n <= 100000) settings.textSpeed = static_cast<unsigned>(n);
  }
  if (const char* exit = given("UPDATER_EXIT_ON_FIRST_SCREEN")) settings.exitOnFirstScreen = std::strcmp(exit, "1") == 0;
  if (!ignored.empty())
    err << "updater: ignored on real drives, for tests on the emulated bus (--emulate) only: " << ignored << "\n";
  return settings;
}

}  // namespace updater
