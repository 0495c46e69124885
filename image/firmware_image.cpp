// Reading and checking the firmware image file.
#include "image/firmware_image.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

namespace image {
namespace {

// Bounded comparison over n characters: unsigned bytes, stops at the first difference or at a zero
// byte in both. Places past the end of either text read as zero bytes.
int boundedCompare(std::span<const std::uint8_t> a, std::string_view b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned ca = i < a.size() ? a[i] : 0u;
    const unsigned cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// The field of `length` bytes at `offset`, or nothing when the data do not hold all of it.
std::optional<std::span<const std::uint8_t>> field(std::span<const std::uint8_t> data, long offset,
                                                   std::size_t length) {
  if (offset < 0) return std::nullopt;
  const auto start = static_cast<unsigned long>(offset);
  if (start > data.size() || data.size() - start < length) return std::nullopt;
  return data.subspan(start, length);
}

std::uint8_t byteAt(std::span<const std::uint8_t> data, std::uint32_t offset) {
  return offset < data.size() ? data[offset] : std::uint8_t{0};
}

constexpr std::size_t kIdentLength = 8;     // bytes compared in each field
constexpr std::size_t kPrepLength = 7;      // bytes of the product that pick the prep class

bool isRegular(const struct stat& st) { return S_ISREG(st.st_mode); }

// Reads of one snapshot before the file counts as changing, and the piece read at a time.
constexpr int kSnapshotPasses = 3;
constexpr std::size_t kReadPiece = 65536;

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A read lease for one pass, where the file system grants one: the kernel refuses it while anyone has
// the file open for writing and breaks it when someone opens it for writing meanwhile, so that the
// image is read without sharing it with writers. The break is told by SIGURG, which is ignored unless
// caught, never by the default SIGIO, which would end the program.
class ReadLease {
 public:
  ReadLease(int fd, bool wanted) : fd_(fd) {
    if (!wanted || fcntl(fd, F_SETSIG, SIGURG) != 0) return;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      held_ = true;
    } else {
      writers_ = errno == EAGAIN;  // anything else: no leases here, the times and bytes decide alone
    }
  }
  ~ReadLease() {
    if (held_) fcntl(fd_, F_SETLEASE, F_UNLCK);
  }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;
  bool writers() const { return writers_; }
  bool broken() const { return held_ && fcntl(fd_, F_GETLEASE) != F_RDLCK; }

 private:
  int fd_;
  bool held_ = false;
  bool writers_ = false;
};

// A little time between two passes, so that a writer that is finishing gets its chance.
void waitBetweenPasses(const FirmwareImage::ReadSeam& seam) {
  if (seam.wait) {
    seam.wait(FirmwareImage::kPassWaitMs);
    return;
  }
  struct timespec left {0, static_cast<long>(FirmwareImage::kPassWaitMs) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The same file, untouched: its identity, size, change and modification times.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && sameTime(a.st_ctim, b.st_ctim) &&
         sameTime(a.st_mtim, b.st_mtim);
}

// What stands there instead of a regular file.
std::string notRegular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a directory, not a regular file";
  if (S_ISFIFO(st.st_mode)) return "a FIFO, not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device node, not a regular file";
  if (S_ISSOCK(st.st_mode)) return "a socket, not a regular file";
  return "not a regular file";
}

OpenStatus failed(OpenStatus status, std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return status;
}

// Bytes as a quoted text: printable ASCII as it is, every other byte as \xHH.
std::string quoted(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (const std::uint8_t b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      text += static_cast<char>(b);
    } else {
      text += "\\x";
      text += kDigits[b >> 4];
      text += kDigits[b & 0x0F];
    }
  }
  return text + "\"";
}

std::string quoted(std::string_view text, std::size_t n) {
  text = text.substr(0, n);
  return quoted(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string systemError(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

DriveKind kindOf(ImageClass c) {
  switch (c) {
    case ImageClass::Image512K: return kKind512K;
    case ImageClass::Image256KPrep: return kKind256KPrep;
    case ImageClass::Image256K: return kKind256K;
  }
  return kKind256K;
}

std::uint32_t rangeOfKind(std::uint8_t kind) { return kind == kKind512K ? kSize512K : kSize256K; }

int pagesOfKind(std::uint8_t kind) { return static_cast<int>(rangeOfKind(kind) / kPageSize); }

OpenStatus FirmwareImage::open(const std::string& name, FirmwareImage& out, std::string* why) {
  return open(name, out, why, ReadSeam{});
}

OpenStatus FirmwareImage::open(const std::string& name, FirmwareImage& out, std::string* why, const ReadSeam& seam) {
  out = FirmwareImage{};
  // The image is an entry of the current directory, nothing else: no paths. A link to a regular file
  // is followed as users expect; no FIFO or device is opened knowingly (opening one could block or
  // disturb it).
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return failed(OpenStatus::NotFound, why, "not a plain file name of the current directory");
  }
  struct stat st {};
  if (fstatat(AT_FDCWD, name.c_str(), &st, 0) != 0) {
    const int error = errno;
    return failed(OpenStatus::NotFound, why,
                  error == ENOENT ? "no such file" : systemError("cannot be looked at", error));
  }
  if (!isRegular(st)) return failed(OpenStatus::NotFound, why, notRegular(st));
  const int fd = openat(AT_FDCWD, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(OpenStatus::NotFound, why, systemError("cannot be opened for reading", errno));
  // The entry may have changed since the look above: what counts is what was actually opened.
  const OpenStatus status = fromDescriptor(fd, out, why, seam);
  close(fd);
  return status;
}

OpenStatus FirmwareImage::fromDescriptor(int fd, FirmwareImage& out, std::string* why) {
  return fromDescriptor(fd, out, why, ReadSeam{});
}

OpenStatus FirmwareImage::fromDescriptor(int fd, FirmwareImage& out, std::string* why, const ReadSeam& seam) {
  out = FirmwareImage{};
  if (why) why->clear();
  for (int pass = 0; pass < kSnapshotPasses; ++pass) {
    if (pass > 0) waitBetweenPasses(seam);
    struct stat before {};
    if (fstat(fd, &before) != 0) return failed(OpenStatus::NotFound, why, systemError("cannot be looked at", errno));
    if (!isRegular(before)) return failed(OpenStatus::NotFound, why, notRegular(before));
    if (before.st_size <= 0) return failed(OpenStatus::MappingError, why, "the file is empty (0 bytes)");
    const ReadLease lease(fd, !seam.withoutLease);
    if (lease.writers()) continue;

    // Read twice: a writer whose changes fall within one tick of the file's clock leaves its times
    // as they were, but not its bytes. The second read is compared piece by piece as it arrives, so
    // only the first is kept whole.
    const auto want = static_cast<std::size_t>(std::min<off_t>(before.st_size, kSize512K));
    ReadBytes first, piece;  // every byte kept is one read from the file
    first.resize(want);
    piece.resize(std::min(want, kReadPiece));
    bool same = true;
    for (int read = 0; read < 2; ++read) {
      std::size_t got = 0;
      while (got < want) {
        std::uint8_t* into = read == 0 ? first.data() + got : piece.data();
        const ssize_t n = pread(fd, into, std::min(want - got, kReadPiece), static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(OpenStatus::NotFound, why, systemError("cannot be read", errno));
        if (n == 0) break;  // it shrank while being read
        const auto count = static_cast<std::size_t>(n);
        if (read == 1) {
          same = same && got + count <= first.size() &&
                 std::equal(piece.begin(), piece.begin() + n, first.begin() + static_cast<std::ptrdiff_t>(got));
        }
        got += count;
        if (seam.pause) seam.pause(pass, got);
      }
      if (read == 0) first.resize(got);
      else same = same && got == first.size();
    }
    struct stat after {};
    if (fstat(fd, &after) != 0) return failed(OpenStatus::NotFound, why, systemError("cannot be looked at", errno));
    if (sameFile(before, after) && first.size() == want && same && !lease.broken()) {
      out.data_ = std::move(first);
      out.fileSize_ = static_cast<std::uint64_t>(before.st_size);
      return OpenStatus::Ok;
    }
  }
  return failed(OpenStatus::NotFound, why, std::string(kChangedWhileRead));
}

bool FirmwareImage::identificationPasses(const res::Catalogue& cat, std::string* why) const {
  const auto fail = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  const long v = decimalPrefix(cat.text(res::row::kVendorOffset));
  const long p = decimalPrefix(cat.text(res::row::kProductOffset));
  const auto vendor = field(data_, v, kIdentLength);
  const auto product = field(data_, p, kProductLength);
  if (!vendor || !product) {
    // Offsets read from the catalogue may be anything up to LONG_MAX: add without overflow.
    const unsigned long long needed = std::max(static_cast<unsigned long long>(v) + kIdentLength,
                                               static_cast<unsigned long long>(p) + kProductLength);
    return fail("the file is too short for the identification block: it holds " + std::to_string(data_.size()) +
                " bytes, the block at offsets " + std::to_string(v) + " and " + std::to_string(p) + " needs " +
                std::to_string(needed));
  }
  // What the file holds against what this program looks for, both fields, so that either is plain.
  const std::string_view vendorPattern = cat.text(res::row::kImageVendor);
  const std::string_view productPattern = cat.text(res::row::kImageProduct);
  const auto holds = [&](const char* which) {
    return std::string("the ") + which + " differs: the file holds vendor " + quoted(*vendor) + " at offset " +
           std::to_string(v) + " and product " + quoted(product->first(kIdentLength)) + " at offset " +
           std::to_string(p) + ", this updater expects " + quoted(vendorPattern, kIdentLength) + " and " +
           quoted(productPattern, kIdentLength);
  };
  if (boundedCompare(*vendor, vendorPattern, kIdentLength) != 0) return fail(holds("vendor"));
  if (boundedCompare(product->first(kIdentLength), productPattern, kIdentLength) != 0) {
    return fail(holds("product"));
  }
  if (why) why->clear();
  return true;
}

ImageClass FirmwareImage::classify(const res::Catalogue& cat) const {
  if (fileSize_ == kSize512K) return ImageClass::Image512K;
  const auto product = field(data_, decimalPrefix(cat.text(res::row::kProductOffset)), kPrepLength);
  if (product && boundedCompare(*product, cat.text(res::row::kPrepProduct), kPrepLength) == 0) {
    return ImageClass::Image256KPrep;
  }
  return ImageClass::Image256K;
}

bool FirmwareImage::longEnoughFor(ImageClass c) const {
  if (c == ImageClass::Image512K) return fileSize_ == kSize512K && data_.size() == kSize512K;
  return data_.size() >= kSize256K;
}

bool FirmwareImage::longEnoughForKind(std::uint8_t kind) const { return data_.size() >= rangeOfKind(kind); }

bool FirmwareImage::synthetic() const {
  const auto mark = field(data_, kOffsetSyntheticMark, kSyntheticMark.size());
  return mark && std::equal(mark->begin(), mark->end(), kSyntheticMark.begin(), kSyntheticMark.end(),
                            [](std::uint8_t b, char c) { return b == static_cast<unsigned char>(c); });
}

std::array<std::uint8_t, 4> FirmwareImage::version() const {
  std::array<std::uint8_t, 4> v{};
  for (std::uint32_t i = 0; i < v.size(); ++i) {
    const std::uint8_t b = byteAt(data_, kOffsetVersion + i);
    if (b == 0) break;
    v[i] = b;
  }
  return v;
}

TransferParams FirmwareImage::transferParams() const {
  TransferParams t{byteAt(data_, kOffsetP0), byteAt(data_, kOffsetP1), byteAt(data_, kOffsetP2), {}};
  for (std::uint32_t i = 0; i < t.version.size(); ++i) t.version[i] = byteAt(data_, kOffsetVersion + i);
  return t;
}

std::uint32_t FirmwareImage::sum(std::uint8_t kind) const {
  const std::size_t n = std::min<std::size_t>(rangeOfKind(kind), data_.size());
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += data_[i];
  return total;
}

std::span<const std::uint8_t> FirmwareImage::page(int p) const {
  if (p < 0) return {};
  const std::size_t start = static_cast<std::size_t>(p) * kPageSize;
  if (start >= data_.size()) return {};
  return std::span<const std::uint8_t>(data_).subspan(start, std::min<std::size_t>(kPageSize, data_.size() - start));
}

long decimalPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value > (LONG_MAX - digit) / 10) return LONG_MAX;  // far past any file
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace image
