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

int startSibling(const char* name, char* const* argv, const char* advice) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  int error = ENOENT;
  char tried[PATH_MAX + 64] = "";
  if (length > 0) {
    self[length] = '\0';
    char* slash = std::strrchr(self, '/');
    if (slash != nullptr) *slash = '\0';
    const char* forms[] = {"%s/%s", "%s/../" UPDATER_LIBEXEC_DIR "/updater/%s"};
    for (const char* form : forms) {
      std::snprintf(tried, sizeof tried, form, self, name);
      ::execv(tried, argv);
      error = errno;
      if (error != ENOENT && error != ENOTDIR) break;  // there, but it cannot run: say so
    }
  }
  std::fprintf(stderr, "updater: %s cannot be started (%s: %s); %s\n", name, tried[0] != '\0' ? tried : name,
               std::strerror(error), advice);
  return 1;
}

bool windowSystemNamed() { return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY"); }

}  // namespace updater
