#pragma once
// The platform of one program run: the desktop services (desktop.h) and the window system behind the
// dialogs. A back end (Qt, terminal or headless) implements both.
#include <memory>

#include "platform/desktop.h"
#include "res/layouts.h"

namespace platform {

class Dialog;
class Window;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Builds the window of a dialog from its layout, and runs its modal loop until the dialog ends or the
  // end of the program is requested.
  virtual std::unique_ptr<Window> createWindow(Dialog& owner, const res::LayoutSpec& layout) = 0;
  virtual void runModalLoop(Dialog& dialog) = 0;
};

class Platform : public Desktop, public WindowSystem {};

}  // namespace platform
