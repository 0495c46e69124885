#pragma once
// The moment a first screen has been painted, for the start-up benchmark: CLOCK_MONOTONIC in
// nanoseconds, the clock its launcher reads just before starting the program. The updater and the
// benchmark's yardstick dialog write it the same way.
#include <cstdio>
#include <ctime>

namespace platform {

inline void writePaintStamp(const char* path) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(file);
  }
}

}  // namespace platform
