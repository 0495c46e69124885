#pragma once
// The program runs as updater-text (the terminal; no Qt) or updater-windows (the windows: Qt Gui and
// Widgets), both built from the same main() (updater/sibling_program.h). updater-text loads the session
// inhibitor (Qt Core and DBus) as a module of its own, updater-bus.so, when the first download needs it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/qt/session_inhibitor.h"

namespace updater {

using Run = std::function<int(platform::Platform&)>;

// True in updater-windows; updater-text hands a run in windows over to it (handOverToWindows).
bool windowsLinked();

// updater-text: the process becomes updater-windows, with the same command line; returns only when
// that cannot be started (one line on standard error), with the status to end with.
int handOverToWindows(char** argv);

// Starts the window system and runs `run` on the windows' platform, ending at the first screen when
// `exitOnFirstScreen` (a test on the emulated bus); in updater-text, handOverToWindows.
int runInWindows(int argc, char** argv, bool exitOnFirstScreen, const Run& run);

// The bus module's entry: `inhibitor.inhibit(reason)` into `out`.
using InhibitEntry = void(platform::qt::SessionInhibitor& inhibitor, std::string_view reason,
                          std::unique_ptr<platform::Inhibition>& out);
inline constexpr const char* kInhibitEntry = "updater_inhibit";

// The same entry linked into this program (updater-windows, which has Qt DBus already), else null.
InhibitEntry* linkedInhibitor();

// `entry` of module `file` (next to this program in the build tree, else in its libexec folder);
// null with `problem` said when it cannot be had. A module stays loaded for the run.
void* moduleEntry(const char* file, const char* entry, std::string& problem);

// The session inhibitor of the terminal's run, its bus module loaded at the first download.
class ModuleInhibitor {
 public:
  std::unique_ptr<platform::Inhibition> inhibit(std::string_view reason);

 private:
  platform::qt::SessionInhibitor inhibitor_;
  InhibitEntry* entry_ = nullptr;
  bool told_ = false;
};

}  // namespace updater
