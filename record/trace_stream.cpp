/*
 * Collects output in a string and passes it on at once to the optional second stream, while the
 * file is written only by keepIn(), letOut(), a flush outside holding, or the destructor. keepIn()
 * begins a holding phase in which flushes leave the disk alone, and letOut() ends it and drains
 * the backlog.
 */
#include "record/trace_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace record {

TraceStream::TraceStream(std::ostream* also) : std::ostream(nullptr) {
  buffer_.also = also;
  // The base class is built before buffer_, so it starts without a buffer; attaching one here also
  // clears the bad state a null buffer sets.
  rdbuf(&buffer_);
}

TraceStream::~TraceStream() {
  if (buffer_.fd >= 0) {
    if (!buffer_.holding) buffer_.writeHeld();
    ::close(buffer_.fd);
  }
}

bool TraceStream::keepIn(const std::filesystem::path& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    why = path.string() + ": " + std::strerror(errno);
    return false;
  }
  if (buffer_.fd >= 0) ::close(buffer_.fd);
  buffer_.fd = fd;
  if (!buffer_.writeHeld() || ::fsync(fd) != 0) {
    why = path.string() + ": " + std::strerror(errno);
    return false;
  }
  buffer_.holding = true;
  return true;
}

void TraceStream::letOut() {
  buffer_.holding = false;
  buffer_.writeHeld();
}

bool TraceStream::Buffer::writeHeld() {
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < held.size()) {
    const ssize_t n = ::write(fd, held.data() + done, held.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Only bytes the file took leave the backlog: with 10 held and an error after 6, the last 4 stay
  // for the next call.
  held.erase(0, done);
  return ok;
}

TraceStream::Buffer::int_type TraceStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize TraceStream::Buffer::xsputn(const char* s, std::streamsize n) {
  held.append(s, static_cast<std::size_t>(n));
  if (also) also->write(s, n);
  return n;
}

int TraceStream::Buffer::sync() {
  if (also) also->flush();
  if (!holding) writeHeld();
  return 0;
}

}  // namespace record
