#pragma once
// Another program rewriting a file in place, over and over, between two contents of one size: each
// rewrite opens the file anew and writes it in 4096-byte pieces, as a copy would.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testing_image {

class FlippingWriter {
 public:
  FlippingWriter(std::string name, std::vector<std::uint8_t> a, std::vector<std::uint8_t> b)
      : name_(std::move(name)), a_(std::move(a)), b_(std::move(b)), thread_([this] { run(); }) {}
  ~FlippingWriter() {
    stop_ = true;
    thread_.join();
  }
  FlippingWriter(const FlippingWriter&) = delete;
  FlippingWriter& operator=(const FlippingWriter&) = delete;

 private:
  void run() {
    for (int flip = 0; !stop_; ++flip) {
      const int fd = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      const std::vector<std::uint8_t>& bytes = flip % 2 ? a_ : b_;
      for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        (void)!::pwrite(fd, bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at), static_cast<off_t>(at));
      }
      ::close(fd);
    }
  }

  std::string name_;
  std::vector<std::uint8_t> a_, b_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testing_image
