/*
 * Decides whether the run shows windows, uses the terminal or stops, from the environment and from
 * which standard streams are terminals. A refusal writes its reason to `err` before None is
 * returned. Nothing is kept between calls.
 */
#include "updater/display_check.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "updater/sibling_program.h"

namespace updater {

bool displayNamed(std::ostream& err) {
  // A platform chosen explicitly (offscreen, a test's minimal one) needs no display.
  if (windowSystemNamed()) return true;
  err << kNoDisplayLine << '\n';
  return false;
}

bool windowsChosen(bool text) { return !text && windowSystemNamed(); }

FrontEnd chooseFrontEnd(bool text, std::ostream& err) {
  const bool terminal = ::isatty(0) == 1;
  if (text) {
    // Standard input alone counts here; output may be redirected.
    if (terminal) return FrontEnd::Terminal;
    err << kNoTerminalLine << '\n';
    return FrontEnd::None;
  }
  if (windowsChosen(text)) return FrontEnd::Windows;
  if (terminal && ::isatty(1) == 1) return FrontEnd::Terminal;
  // No window system is named by now, so this writes the line and yields None.
  return displayNamed(err) ? FrontEnd::Windows : FrontEnd::None;
}

platform::text::TextOptions terminalOptions(const TestSettings& tests) {
  platform::text::TextOptions options;
  options.unblockedOutput = true;
  options.speed = tests.textSpeed;
  options.exitOnFirstScreen = tests.exitOnFirstScreen;
  if (const char* path = std::getenv("UPDATER_FIRST_SCREEN_STAMP"); path && *path) options.firstScreenStamp = path;
  return options;
}

}  // namespace updater
