// vm-run-as UID GID PROGRAM [ARGS...]: runs a program as an ordinary user, with no capabilities,
// the way a user without rights would start the updater.
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: vm-run-as UID GID PROGRAM [ARGS...]\n");
    return 2;
  }
  const auto uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  const auto gid = static_cast<gid_t>(std::strtoul(argv[2], nullptr, 10));
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    std::fprintf(stderr, "vm-run-as: cannot become %u:%u: %s\n", uid, gid, std::strerror(errno));
    return 1;
  }
  execv(argv[3], argv + 3);
  std::fprintf(stderr, "vm-run-as: cannot run %s: %s\n", argv[3], std::strerror(errno));
  return 127;
}
