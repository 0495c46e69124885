// updater-bus.so: the session inhibitor of the terminal's run (Qt DBus), loaded by updater-text when the
// first download begins; updater-windows links it.
#include <QCoreApplication>

#include "platform/qt/session_inhibitor.h"
#include "updater/modules.h"

extern "C" __attribute__((visibility("default"))) void updater_inhibit(platform::qt::SessionInhibitor& inhibitor,
                                                                       std::string_view reason,
                                                                       std::unique_ptr<platform::Inhibition>& out) {
  if (!QCoreApplication::instance()) {
    // The terminal's run has no Qt application object until now; the bus connections need one, for
    // the rest of the run.
    static int argc = 1;
    static char name[] = "updater";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  out = inhibitor.inhibit(reason);
}

static_assert(std::is_same_v<decltype(updater_inhibit), updater::InhibitEntry>);
