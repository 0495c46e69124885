#pragma once
// The operating system calls the SCSI generic back end makes, behind one seam so that the back end
// can run against a fake kernel and a fake /sys in tests. Calls that fail return -1 and set errno,
// as the system calls themselves do.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scsi::sg {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int open(const std::string& path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual long write(int fd, const void* data, std::size_t size) = 0;
  virtual int poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
  virtual long read(int fd, void* data, std::size_t size) = 0;

  // Enumeration through /sys and /proc.
  virtual bool exists(const std::string& path) = 0;
  // Entry names of a directory, without "." and ".."; empty when it cannot be read.
  virtual std::vector<std::string> listDirectory(const std::string& path) = 0;
  // Where a symbolic link points; empty when it is no link.
  virtual std::string readLink(const std::string& path) = 0;
  // A whole small file (a /proc entry); empty when it cannot be read.
  virtual std::string readFile(const std::string& path) = 0;
  // The name of the group that owns `path` (its number when it has no name); empty when unknown.
  virtual std::string groupOf(const std::string& path) = 0;

  // Monotonic real time: waits on the device run in real time whatever clock the program shows.
  virtual std::uint64_t monotonicMs() = 0;
};

// The calls of the running system.
SystemCalls& realSystemCalls();

}  // namespace scsi::sg
