#pragma once
// CUpdateApp: the application object. It refuses a second instance and runs the main dialog.
#include "app/services.h"

namespace app {

class CUpdateApp {
 public:
  explicit CUpdateApp(Services& services) : services_(services) {}

  // Runs the whole program. Always false: there is no message loop after the main dialog.
  bool InitInstance();

 private:
  Services& services_;
};

}  // namespace app
