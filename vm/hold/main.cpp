// vm-hold NODE: another program that holds a block device for itself, the way a burning program does:
// an exclusive, non-blocking open for reading. Says "holding NODE" once the node is held, and keeps
// it until it is ended by a signal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vm-hold NODE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "vm-hold: cannot hold %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::printf("holding %s\n", argv[1]);
  std::fflush(stdout);
  for (;;) ::pause();
}
