#pragma once
// What a screen reader is told besides the texts on screen: each window's step of the update as its
// description, and a name for the controls that show no label of their own; in the program's language.
// Also the accessibility view of a dialog window, which leaves out what the screen has hidden.
#include <string_view>

class QWidget;

namespace platform::qt {

// The step a window shows ("Drive list"), or "" for a layout without one.
std::string_view windowDescription(int layoutId, bool japanese);
// The name of control `id` of the layout, or "" where its own text names it.
std::string_view controlName(int layoutId, int id, bool japanese);

// Makes the dialog windows' accessibility view skip hidden controls and the frame drawn for a window
// without a title bar, and hold the system menu while it is open. Once, after the QApplication is made.
void installAccessibleDialogs();

}  // namespace platform::qt
