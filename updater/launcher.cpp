// updater: chooses which of its two programs runs the update and becomes it. The terminal's
// (updater-text) for --text, for what only prints (--help, --version, --history) and where no window
// system is named (it then runs on the terminal or says what is missing); the windows' (updater-windows)
// otherwise. Both read the whole command line again, so a choice this simple reading gets wrong costs
// only time: updater-text hands a run in windows on, updater-windows runs the terminal as well.
#include <cstring>

#include "updater/sibling_program.h"

namespace {

constexpr const char* kTextOptions[] = {"--text", "--help", "-h", "--version", "--history"};

bool textProgramServes(int argc, char** argv) {
  if (!updater::windowSystemNamed()) return true;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--") == 0) break;
    for (const char* option : kTextOptions) {
      if (std::strcmp(word, option) == 0) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (textProgramServes(argc, argv)) return updater::startSibling(updater::kTextProgram, argv, "reinstall the updater");
  return updater::startSibling(updater::kWindowsProgram, argv, "reinstall the updater, or use updater --text");
}
