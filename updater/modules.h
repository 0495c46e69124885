#pragma once
// The parts of the program that load Qt libraries the terminal's run does without live in modules of
// their own, loaded when first needed: updater-windows.so (the windows: Qt Gui and Widgets) and
// updater-bus.so (the session inhibitor: Qt Core and DBus). `updater` itself links no Qt.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/qt/session_inhibitor.h"

namespace updater {

using Run = std::function<int(platform::Platform&)>;

// The windows module's entry: starts the window system and runs `run` on the windows' platform, ending
// at the first screen when `exitOnFirstScreen` (a test on the emulated bus).
using WindowsEntry = int(int argc, char** argv, bool exitOnFirstScreen, const Run& run);
inline constexpr const char* kWindowsEntry = "updater_run_windows";

// The bus module's entry: `inhibitor.inhibit(reason)` into `out`.
using InhibitEntry = void(platform::qt::SessionInhibitor& inhibitor, std::string_view reason,
                          std::unique_ptr<platform::Inhibition>& out);
inline constexpr const char* kInhibitEntry = "updater_inhibit";

// `entry` of module `file` (next to this program in the build tree, else in its libexec folder);
// null with `problem` said when it cannot be had. A module stays loaded for the run.
void* moduleEntry(const char* file, const char* entry, std::string& problem);

// Runs `run` in windows; a module that cannot be loaded is one line on standard error and status 1.
int runInWindows(int argc, char** argv, bool exitOnFirstScreen, const Run& run);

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
