#include "platform/unblocked_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <streambuf>
#include <string>

namespace platform {
namespace {

// std::cerr's lines written whole where they can be, each one lost when standard error takes nothing
// now; the stream never sees a failed write, so it never goes bad.
class LossyLines : public std::streambuf {
 public:
  // What stands after the last line end: it waits for the rest of its line.
  void writeOut() { writeOut(pending_.size()); }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    const std::size_t end = pending_.rfind('\n');
    if (end != std::string::npos)
      writeOut(end + 1);
    else if (pending_.size() > kLongestLine)
      writeOut(pending_.size());
    return n;
  }

 private:
  static constexpr std::size_t kLongestLine = 4096;
  void writeOut(std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::write(2, pending_.data() + done, length - done);
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else if (!(n < 0 && errno == EINTR))
        break;  // EAGAIN: the rest of these lines is lost
    }
    pending_.erase(0, length);
  }
  std::string pending_;
};

bool unblocked = false;
int savedError = -1;  // standard error's file description as it was
std::streambuf* savedBuffer = nullptr;
// Never destroyed: std::cerr may still hold it when the program ends without this scope's end.
LossyLines& lossyLines = *new LossyLines;

}  // namespace

int openUnblocked(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

UnblockedError::UnblockedError() {
  if (unblocked) return;
  const int own = openUnblocked(2);
  if (own < 0) return;
  savedError = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (savedError < 0 || ::dup2(own, 2) < 0) {
    if (savedError >= 0) ::close(savedError);
    savedError = -1;
    ::close(own);
    return;
  }
  ::close(own);
  std::cerr.flush();
  savedBuffer = std::cerr.rdbuf(&lossyLines);
  std::cerr.clear();
  unblocked = mine_ = true;
}

UnblockedError::~UnblockedError() {
  if (!mine_) return;
  std::cerr.rdbuf(savedBuffer);
  ::dup2(savedError, 2);
  ::close(savedError);
  savedError = -1;
  lossyLines.writeOut();  // the end of a line that never ended, waited for like the rest now
  unblocked = false;
}

}  // namespace platform
