#pragma once
// CUpdateApp: the application object. It refuses a second instance and runs the main dialog.
#include "run/services.h"

namespace app {

class CUpdateApp {
 public:
  explicit CUpdateApp(run::Services& services) : services_(services) {}

  // Runs the whole program. Always false: there is no message loop after the main dialog.
  bool InitInstance();

 private:
  run::Services& services_;
};

}  // namespace app
