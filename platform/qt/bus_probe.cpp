/*
 * Finds out within a time limit whether anything reacts at a D-Bus address. probeBus goes through
 * the entries of the address list, probeEntry turns one into a Unix socket address, and
 * probeSocket connects, sends the start of an authentication and waits for a reaction. The entries
 * share one deadline, so a slow one leaves less time for those after it. The sockets do not block;
 * waiting is left to waitFor, which keeps to that deadline.
 */
#include "platform/qt/bus_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::qt {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Empty parts are kept: "a;" gives "a" and "". The parts are views into `text`, which must outlive
// them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Address values escape bytes as %xx.
std::string unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A percent sign without two hex digits after it stays as it is. "%2f" becomes 2 * 16 + 15 =
    // 47, a slash.
    if (value[i] == '%' && i + 2 < value.size() && hexDigit(value[i + 1]) >= 0 && hexDigit(value[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2])));
      i += 2;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

// The value of `key` in the key=value list of one address, unescaped.
std::optional<std::string> valueOf(std::string_view pairs, std::string_view key) {
  for (std::string_view pair : split(pairs, ',')) {
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == key) return unescape(pair.substr(equals + 1));
  }
  return std::nullopt;
}

// True also when poll() reports an error or a hang-up; the caller learns which from its next call
// on the socket.
bool waitFor(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    // Worked out anew each round, so that a poll() cut short by a signal does not extend the
    // limit. Less than a whole millisecond left counts as none.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

class Socket {
 public:
  Socket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Connects to one socket and starts to authenticate as this user: any answer shows a daemon at work
// (whether it accepts is the library's business afterwards).
BusState probeSocket(const sockaddr_un& address, socklen_t length, SteadyClock::time_point deadline) {
  const Socket socket;
  if (socket.fd() < 0) return BusState::Absent;
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // EAGAIN from a Unix socket means that the listener's queue is full, so it does not count as
    // Absent.
    if (errno != EINPROGRESS && errno != EAGAIN) return BusState::Absent;
    if (!waitFor(socket.fd(), POLLOUT, deadline)) return BusState::Silent;
    int error = 0;
    socklen_t size = sizeof error;
    // Being writable only shows that the attempt is over; SO_ERROR tells how it ended.
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return BusState::Absent;
  }
  std::string uid;
  // The user id is sent as the hex codes of its decimal digits: 1000 goes out as 31303030.
  for (const char c : std::to_string(::getuid())) {
    static constexpr char kHex[] = "0123456789abcdef";
    uid += kHex[static_cast<unsigned char>(c) >> 4];
    uid += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  // A connection opens with one zero byte, then the authentication's first line.
  const std::string greeting = std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
  std::size_t sent = 0;
  while (sent < greeting.size()) {
    // Without MSG_NOSIGNAL, a peer that has hung up would raise SIGPIPE, which ends the program by
    // default.
    const ssize_t n = ::send(socket.fd(), greeting.data() + sent, greeting.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitFor(socket.fd(), POLLOUT, deadline)) return BusState::Silent;
    } else {
      return BusState::Answers;  // it hung up on us: it is there, and the library will hear the same
    }
  }
  for (;;) {
    if (!waitFor(socket.fd(), POLLIN, deadline)) return BusState::Silent;
    char answer[64];
    // Words, an end of the connection or a reset: something is at work there.
    if (::recv(socket.fd(), answer, sizeof answer, 0) >= 0 || (errno != EAGAIN && errno != EINTR))
      return BusState::Answers;
  }
}

std::optional<BusState> probeEntry(std::string_view entry, SteadyClock::time_point deadline) {
  constexpr std::string_view kUnix = "unix:";
  // No value means an address this probe cannot try; probeBus then reports Answers and leaves the
  // attempt to the library.
  if (entry.substr(0, kUnix.size()) != kUnix) return std::nullopt;
  const std::string_view pairs = entry.substr(kUnix.size());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socklen_t length = 0;
  if (const auto path = valueOf(pairs, "path")) {
    // The path must leave room for its closing zero, which the zeroed structure already holds and
    // `length` counts.
    if (path->empty() || path->size() >= sizeof address.sun_path) return BusState::Absent;
    std::memcpy(address.sun_path, path->data(), path->size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path->size() + 1);
  } else if (const auto name = valueOf(pairs, "abstract")) {
    // An abstract name follows a zero byte and has no closing one. The length must be exact, since
    // further zeros would become part of the name.
    if (name->size() + 1 > sizeof address.sun_path) return BusState::Absent;
    std::memcpy(address.sun_path + 1, name->data(), name->size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name->size());
  } else {
    return std::nullopt;
  }
  return probeSocket(address, length, deadline);
}

}  // namespace

BusState probeBus(const std::string& address, int timeoutMs) {
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  bool silent = false;
  for (std::string_view entry : split(address, ';')) {
    if (entry.empty()) continue;
    const std::optional<BusState> state = probeEntry(entry, deadline);
    if (!state || *state == BusState::Answers) return BusState::Answers;
    // One silent entry outweighs absent ones, whatever their order. An address without entries
    // ends as Absent.
    silent = silent || *state == BusState::Silent;
  }
  return silent ? BusState::Silent : BusState::Absent;
}

}  // namespace platform::qt
