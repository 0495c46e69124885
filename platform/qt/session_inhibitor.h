#pragma once
// Keeps the machine and the desktop session up while a drive's firmware is written: a blocking
// inhibitor lock from systemd-logind on the system bus (no shutdown, sleep, idle action, nor the
// power, suspend and hibernate keys or the lid switch) and, where the desktop offers it, the desktop
// portal's inhibitor on the session bus (no logout, user switch, suspend or idle).
//
// Bus addresses come from DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS, else from the usual
// places. Connecting and every call wait at most a short time-out, so a bus or a service that does not
// answer cannot hold up the download. A service that cannot be had is named once per run on standard
// error; the download goes on without it.
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace platform::qt {

class SessionInhibitor {
 public:
  // Long enough for a busy bus, short enough that a dead one costs the user no more than a moment.
  static constexpr int kTimeoutMs = 2000;

  explicit SessionInhibitor(int timeoutMs = kTimeoutMs) : timeoutMs_(timeoutMs) {}

  // Null when neither lock could be had. The object releases every lock it holds when destroyed.
  std::unique_ptr<Inhibition> inhibit(std::string_view reason);

 private:
  int timeoutMs_;
  bool toldLogind_ = false;
  bool toldPortal_ = false;
};

}  // namespace platform::qt
