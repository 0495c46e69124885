// The start of the window system (in updater-windows): Qt's messages held back until it is up.
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "updater/display_check.h"

namespace updater {
namespace {

QtMessageHandler previousHandler = nullptr;
// What Qt said while the window system started: its warnings before a fatal failure only repeat it.
std::vector<std::pair<QtMsgType, QString>> held;

// Qt reports a platform plugin it cannot start as a fatal message, then aborts.
void onQtMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", kNoDisplayLine);
    std::fflush(stderr);
    std::_Exit(1);
  }
  held.emplace_back(type, text);
}

}  // namespace

void endQuietlyWithoutDisplay() { previousHandler = qInstallMessageHandler(onQtMessage); }

void windowSystemStarted() {
  qInstallMessageHandler(previousHandler);
  for (const auto& [type, text] : held) {
    if (previousHandler != nullptr) previousHandler(type, QMessageLogContext(), text);
  }
  held.clear();
}

}  // namespace updater
