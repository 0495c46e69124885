/*
 * Works out from the running executable's path where the updater's other parts may stand, and
 * replaces the process with one of them. The places are only composed, not checked; execv finds
 * out whether a program is there. A return from startSibling therefore means failure.
 */
#include "updater/sibling_program.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace updater {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool siblingPlaces(const char* name, SiblingPlaces& out) {
  char self[PATH_MAX];
  // readlink adds no terminator, so one byte is kept free for it.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return false;
  self[length] = '\0';
  // /opt/bin/updater becomes /opt/bin, so updater-text is first looked for as
  // /opt/bin/updater-text.
  if (char* slash = std::strrchr(self, '/')) *slash = '\0';
  std::snprintf(out.places[0], sizeof out.places[0], "%s/%s", self, name);
  std::snprintf(out.places[1], sizeof out.places[1], "%s/../" UPDATER_LIBEXEC_DIR "/updater/%s", self, name);
  return true;
}

int startSibling(const char* name, char* const* argv, const char* advice) {
  int error = ENOENT;
  const char* tried = "";
  SiblingPlaces places;
  if (siblingPlaces(name, places)) {
    for (const char* place : places.places) {
      tried = place;
      ::execv(place, argv);
      error = errno;
      // Only a missing path leads to the next place; EACCES, for one, ends the search.
      if (error != ENOENT && error != ENOTDIR) break;  // there, but it cannot run: say so
    }
  }
  std::fprintf(stderr, "updater: %s cannot be started (%s: %s); %s\n", name, tried[0] != '\0' ? tried : name,
               std::strerror(error), advice);
  return 1;
}

bool windowSystemNamed() { return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY"); }

}  // namespace updater
