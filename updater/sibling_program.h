#pragma once
// The updater is three programs: `updater`, which only chooses, and the two that run the update:
// updater-text (the terminal; no Qt) and updater-windows (the Qt windows). One is started from another
// by replacing the process (the same pid, arguments, environment, descriptors and signal mask), so
// the run is the one the user started. Each is found beside the program that starts it (the build
// tree; the libexec folder for the two that live there) or in the libexec folder beside the
// installed program's bin folder: never on PATH, so nothing in the environment chooses what runs.
//
// libc only: `updater` itself does without the C++ library, so that choosing costs next to nothing.
#include <climits>

namespace updater {

inline constexpr const char* kTextProgram = "updater-text";
inline constexpr const char* kWindowsProgram = "updater-windows";

// Where a part of the updater named `name` (a program or a module) may stand, in the order to try:
// beside this program, then in the libexec folder beside its bin folder. False when this program's
// own place cannot be read.
struct SiblingPlaces {
  char places[2][PATH_MAX + 64];
};
bool siblingPlaces(const char* name, SiblingPlaces& out);

// Replaces this process with program `name`, given `argv` as it is. Returns only when no such
// program can be started, after one line on standard error that names it, why, and `advice`; the
// status to end with is then the return value (1: a check stopped the program).
int startSibling(const char* name, char* const* argv, const char* advice);

// True when the environment names a way to show windows: a Qt platform plugin chosen explicitly
// (offscreen, a test's), or a display.
bool windowSystemNamed();

}  // namespace updater
