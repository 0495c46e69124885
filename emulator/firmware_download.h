#pragma once
// The flash buffer of one download: pages as they arrive, and the check the drive makes after the
// last page before the new firmware may take effect.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

inline constexpr std::uint32_t kPageBytes = 4096;
inline constexpr std::uint32_t kVersionOffset = 0xFFC8;  // in the image, and from 40000h in memory
inline constexpr std::uint8_t kErased = 0xFF;            // flash never written

class FirmwareDownload {
 public:
  explicit FirmwareDownload(int pages);

  // Page 0 starts a new download. Returns a protocol complaint, or an empty text.
  std::string receive(int page, const std::uint8_t* data, std::uint16_t checksum,
                      const std::array<std::uint8_t, 4>& version);

  // After the last page: every page arrived in order, the checksum is the low 16 bits of the sum
  // of the pages and the version is the bytes at FFC8h of the pages. Empty text when it agrees.
  std::string verdict() const;
  bool lastPageReceived() const { return next_ == pages_; }

  int pages() const { return pages_; }
  int pagesReceived() const { return received_; }
  bool inOrder() const { return inOrder_; }
  bool started() const { return started_; }
  // The pages as received over an erased flash; empty before the first page.
  const std::vector<std::uint8_t>& flash() const { return flash_; }
  std::uint32_t sum() const;

 private:
  int pages_;
  std::vector<std::uint8_t> flash_;  // erased when the first page arrives
  std::vector<bool> have_;
  int next_ = 0;
  int received_ = 0;
  bool inOrder_ = true;
  bool started_ = false;
  std::uint16_t checksum_ = 0;
  std::array<std::uint8_t, 4> version_{};
};

}  // namespace emulator
