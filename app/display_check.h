#pragma once
// The updater needs a graphical session. Without one Qt aborts with advice meant for an installer;
// the user gets one line that says what is missing and what to use instead.
#include <iosfwd>

namespace app {

inline constexpr const char* kNoDisplayLine =
    "updater: this program needs a graphical session (no usable DISPLAY or WAYLAND_DISPLAY); to rehearse an "
    "update without one, use: updater-rehearse SCENARIO.json";

// False (after writing the line to `err`) when no platform plugin is chosen and no display is named.
bool displayNamed(std::ostream& err);

// From here on, a window system that cannot be started (a display named but unreachable) ends the
// program with the same line and exit status 1 instead of an abort.
void endQuietlyWithoutDisplay();
// The window system is up: Qt's messages go their usual way again, those held back first.
void windowSystemStarted();

}  // namespace app
