#include "emulator/firmware_download.h"

#include <algorithm>
#include <cstdio>

namespace emulator {
namespace {

std::string versionText(const std::array<std::uint8_t, 4>& v) {
  std::string text;
  for (std::uint8_t b : v) {
    char hex[8];
    if (b >= 0x20 && b < 0x7F) {
      text.push_back(static_cast<char>(b));
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    }
  }
  return "\"" + text + "\"";
}

}  // namespace

FirmwareDownload::FirmwareDownload(int pages)
    : pages_(pages), have_(static_cast<std::size_t>(pages)) {}

std::string FirmwareDownload::receive(int page, const std::uint8_t* data, std::uint16_t checksum,
                                      const std::array<std::uint8_t, 4>& version) {
  std::string complaint;
  char text[160];
  if (page == 0) {
    std::fill(have_.begin(), have_.end(), false);
    next_ = 0;
    received_ = 0;
    inOrder_ = true;
    started_ = true;
    checksum_ = checksum;
    version_ = version;
  } else if (!started_) {
    std::snprintf(text, sizeof text, "page %d written before page 0", page);
    complaint = text;
    inOrder_ = false;
    started_ = true;
    checksum_ = checksum;
    version_ = version;
  } else if (page != next_) {
    std::snprintf(text, sizeof text, "page %d written out of order, page %d expected", page, next_);
    complaint = text;
    inOrder_ = false;
  }
  if (complaint.empty() && page != 0 && (checksum != checksum_ || version != version_)) {
    std::snprintf(text, sizeof text, "page %d carries another checksum or version than the pages before it", page);
    complaint = text;
  }
  checksum_ = checksum;
  version_ = version;

  if (flash_.empty()) flash_.assign(static_cast<std::size_t>(pages_) * kPageBytes, kErased);
  std::copy_n(data, kPageBytes, flash_.begin() + static_cast<std::ptrdiff_t>(page) * kPageBytes);
  if (!have_[static_cast<std::size_t>(page)]) {
    have_[static_cast<std::size_t>(page)] = true;
    ++received_;
  }
  next_ = page + 1;
  return complaint;
}

std::uint32_t FirmwareDownload::sum() const {
  if (flash_.empty()) return static_cast<std::uint32_t>(pages_) * kPageBytes * kErased;
  std::uint32_t s = 0;
  for (std::uint8_t b : flash_) s += b;
  return s;
}

std::string FirmwareDownload::verdict() const {
  char text[200];
  if (!inOrder_ || received_ != pages_) {
    std::snprintf(text, sizeof text, "download ended with %d of %d pages%s", received_, pages_,
                  inOrder_ ? "" : ", not in order");
    return text;
  }
  // Only the low 16 bits are compared: a sum of 12345h must be announced as 2345h.
  const auto low = static_cast<std::uint16_t>(sum() & 0xFFFF);
  if (low != checksum_) {
    std::snprintf(text, sizeof text, "checksum %04Xh disagrees with the pages, which sum to %04Xh", checksum_, low);
    return text;
  }
  std::array<std::uint8_t, 4> inPages{};
  std::copy_n(flash_.begin() + kVersionOffset, 4, inPages.begin());
  if (inPages != version_) {
    return "version " + versionText(version_) + " disagrees with the pages, which hold " + versionText(inPages);
  }
  return {};
}

}  // namespace emulator
