#pragma once
// The arguments of `updater`: [--emulate[=SCENARIO]] [--text] [FOLDER | IMAGE], --history [--json],
// --help and --version.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

struct CommandLine {
  bool emulate = false;  // the emulated bus instead of the SCSI generic driver
  std::string scenario;  // empty: one drive of the family at adapter 0, target 2; else an absolute path
  std::string scenarioAsGiven;  // the scenario as the user named it, for messages
  std::string folder;    // the folder to work in; empty: the one the program was started in
  bool text = false;     // the screens on this terminal instead of in windows
  bool history = false;  // print the update record and end
  bool json = false;     // with history: the record as stored
};

// The options of the run, or nothing when the program ends at once with `exitCode`: 0 after --help
// or --version (printed to `out`), 2 after a usage error (one line on `err`). `imageName` is the
// name the image must have when the argument names a file (catalogue row 149).
std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv, std::string_view imageName,
                                            std::ostream& out, std::ostream& err, int& exitCode);

// What the environment's test-only variables ask for. They change the program's time or what it does,
// so they count on the emulated bus only: a start against real drives with one set says so in one
// line on `err` and goes on without them. (UPDATER_TRANSCRIPT and UPDATER_FIRST_SCREEN_STAMP only
// record, and count everywhere.)
struct TestSettings {
  unsigned textSpeed = 1;          // UPDATER_TEXT_SPEED=N: the terminal's pauses and timers N times shorter
  bool exitOnFirstScreen = false;  // UPDATER_EXIT_ON_FIRST_SCREEN=1: the end once the first screen shows
};
TestSettings testSettings(bool emulated, std::ostream& err);

}  // namespace updater
