#pragma once
// The updater shows its screens in windows of a graphical session, or on a terminal. Without either,
// Qt would abort with advice meant for an installer; the user gets one line that says what is
// missing and what to use instead.
#include <iosfwd>

#include "platform/text/text_platform.h"
#include "updater/command_line.h"

namespace updater {

inline constexpr const char* kNoDisplayLine =
    "updater: this program needs a graphical session (no usable DISPLAY or WAYLAND_DISPLAY) or a terminal "
    "(updater --text); to rehearse an update without either, use: updater-rehearse SCENARIO.json";
inline constexpr const char* kNoTerminalLine = "updater: --text needs a terminal to read the keys from";

// False (after writing the line to `err`) when no platform plugin is chosen and no display is named.
bool displayNamed(std::ostream& err);

// Windows, as chooseFrontEnd chooses them, decided from the environment alone (nothing written).
bool windowsChosen(bool text);

enum class FrontEnd { Windows, Terminal, None };
// The terminal when asked for (`text`), or when no display is named but standard input and output
// are a terminal; the windows when a display is named; else None, after one line on `err`.
FrontEnd chooseFrontEnd(bool text, std::ostream& err);

// The terminal back end on standard input and output, with what the tests ask for (its pauses and
// timers shorter, the end at the first screen) and the first screen's stamp.
platform::text::TextOptions terminalOptions(const TestSettings& tests);

// From here on, a window system that cannot be started (a display named but unreachable) ends the
// program with the same line and exit status 1 instead of an abort.
void endQuietlyWithoutDisplay();
// The window system is up: Qt's messages go their usual way again, those held back first.
void windowSystemStarted();

}  // namespace updater
