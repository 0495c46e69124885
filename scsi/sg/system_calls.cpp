// The real system calls behind the seam.
#include "scsi/sg/system_calls.h"

#include <grp.h>
#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace scsi::sg {
namespace {

// Forwards the back end's requests to the Linux calls and holds no state, so one shared object can
// serve the whole program. The descriptor calls pass on the raw result and leave errno untouched
// for the caller to read, while the lookups that return text or names turn failure into an empty
// value.
class LinuxSystemCalls : public SystemCalls {
 public:
  int open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
  int close(int fd) override { return ::close(fd); }
  int ioctl(int fd, unsigned long request, void* argument) override { return ::ioctl(fd, request, argument); }
  long write(int fd, const void* data, std::size_t size) override { return ::write(fd, data, size); }
  int poll(pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }
  long read(int fd, void* data, std::size_t size) override { return ::read(fd, data, size); }

  bool exists(const std::string& path) override { return ::access(path.c_str(), F_OK) == 0; }

  std::vector<std::string> listDirectory(const std::string& path) override {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
      // Copied at once, because the next readdir may overwrite the entry; names keep the
      // directory's own order, unsorted.
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
  }

  std::string readLink(const std::string& path) override {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    // readlink adds no terminating zero, so the count it returned sets the length.
    return std::string(target, static_cast<std::size_t>(n));
  }

  std::string readFile(const std::string& path) override {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string groupOf(const std::string& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    struct group entry {};
    struct group* found = nullptr;
    char names[4096];
    // A group id without an entry also returns 0, but leaves found null; id 998 then comes back as
    // "998".
    if (::getgrgid_r(info.st_gid, &entry, names, sizeof names, &found) == 0 && found != nullptr) {
      return found->gr_name;
    }
    return std::to_string(info.st_gid);
  }

  std::uint64_t monotonicMs() override {
    using namespace std::chrono;
    // The starting point is arbitrary, so only differences between two readings mean anything.
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};

}  // namespace

SystemCalls& realSystemCalls() {
  // Built on the first call and kept until exit; callers never own it.
  static LinuxSystemCalls calls;
  return calls;
}

}  // namespace scsi::sg
