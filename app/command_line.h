#pragma once
// The arguments of `updater`: --emulate[=SCENARIO], --text, --help and --version; nothing else.
#include <iosfwd>
#include <optional>
#include <string>

namespace app {

struct CommandLine {
  bool emulate = false;  // the emulated bus instead of the SCSI generic driver
  std::string scenario;  // empty: one drive of the family at adapter 0, target 2
  bool text = false;     // the screens on this terminal instead of in windows
};

inline constexpr const char* kProgramVersion = "updater 2.10";

// The options of the run, or nothing when the program ends at once with `exitCode`: 0 after --help
// or --version (printed to `out`), 2 after a usage error (one line on `err`).
std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                            std::ostream& err, int& exitCode);

}  // namespace app
