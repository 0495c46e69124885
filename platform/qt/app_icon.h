#pragma once
// Application icon 128 drawn from its SVG artwork at whatever size and pixel density a window, a
// title bar or a task bar asks for, so it is sharp at a scale factor of 2 as at 1.
#include <QIcon>

namespace platform::qt {

// Empty when the artwork cannot be read.
QIcon appIcon();

// The sizes offered to window managers that take a list of pictures rather than the artwork.
inline constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace platform::qt
