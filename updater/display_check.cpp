#include "updater/display_check.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace updater {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool displayNamed(std::ostream& err) {
  // A platform chosen explicitly (offscreen, a test's minimal one) needs no display.
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
  err << kNoDisplayLine << '\n';
  return false;
}

FrontEnd chooseFrontEnd(bool text, std::ostream& err) {
  const bool terminal = ::isatty(0) == 1;
  if (text) {
    if (terminal) return FrontEnd::Terminal;
    err << kNoTerminalLine << '\n';
    return FrontEnd::None;
  }
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return FrontEnd::Windows;
  if (terminal && ::isatty(1) == 1) return FrontEnd::Terminal;
  return displayNamed(err) ? FrontEnd::Windows : FrontEnd::None;
}

platform::text::TextOptions terminalOptions() {
  platform::text::TextOptions options;
  if (const char* speed = std::getenv("UPDATER_TEXT_SPEED"); speed && *speed) {
    const long n = std::strtol(speed, nullptr, 10);
    if (n > 1 && n <= 100000) options.speed = static_cast<unsigned>(n);
  }
  return options;
}

}  // namespace updater
