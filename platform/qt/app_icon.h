#pragma once
// Application icon 128 at whatever size and pixel density a window, a title bar or a task bar asks
// for, from pictures rendered from its SVG artwork at build time (up to twice the largest size
// offered), so it is sharp at a scale factor of 2 as at 1 without an SVG renderer or image decoder
// at run time.
#include <QIcon>

namespace platform::qt {

// Empty when the pictures are missing.
QIcon appIcon();

// The sizes offered to window managers that take a list of pictures rather than the artwork (X11
// sends every one along with the window): a title bar's, a task bar's and a window switcher's. Each is
// rendered at the screen's scale when asked for; other sizes are still drawn on request.
inline constexpr int kAppIconSizes[] = {16, 24, 32, 48};

// Gives every window without an icon of its own the program's icon once the paint in progress is
// done: the first screen is not held up for it.
void setWindowsIconAfterThisPaint();

}  // namespace platform::qt
