#pragma once
// The firmware image CDRFIRM.BIN: a snapshot of its bytes, its identification, class, version,
// transfer parameters, checksum and pages.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/drive_kind.h"
#include "res/catalogue.h"

namespace image {

inline constexpr std::uint32_t kSize512K = 0x80000;  // 524288
inline constexpr std::uint32_t kSize256K = 0x40000;  // 262144
inline constexpr std::uint32_t kPageSize = 4096;
inline constexpr std::uint32_t kOffsetP0 = 0xFFC7;
inline constexpr std::uint32_t kOffsetVersion = 0xFFC8;
inline constexpr std::uint32_t kOffsetP1 = 0xFFCC;
inline constexpr std::uint32_t kOffsetP2 = 0xFFCD;
// Every synthetic image carries this text here, clear of the transfer parameters and of the
// identification block, so that it can never be taken for firmware.
inline constexpr std::uint32_t kOffsetSyntheticMark = 0x20000;  // 131072
inline constexpr std::string_view kSyntheticMark = "*SYNTHETIC IMAGE - NOT FIRMWARE*";
static_assert(kSyntheticMark.size() == 32);
// The fields of the identification block, at the offsets of catalogue rows 157 and 158.
inline constexpr std::size_t kVendorLength = 8;
inline constexpr std::size_t kProductLength = 16;

enum class ImageClass : std::uint8_t { Image512K, Image256KPrep, Image256K };

// The kind code of the drives an image class is for.
DriveKind kindOf(ImageClass c);
std::uint32_t rangeOfKind(std::uint8_t kind);  // 524288 for 254, 262144 otherwise
int pagesOfKind(std::uint8_t kind);             // 128 for 254, 64 otherwise

// Synthetic never comes from opening: it is the refusal of a marked image where only firmware may go.
enum class OpenStatus { Ok, NotFound, MappingError, Synthetic };

// The reason given for a file that would not hold still while it was read (NotFound).
inline constexpr std::string_view kChangedWhileRead = "the firmware file changed while it was read";

struct TransferParams {
  std::uint8_t p0, p1, p2;
  std::array<std::uint8_t, 4> version;  // raw bytes at FFC8h..FFCBh
};

// Bytes made to be overwritten by a read: not zeroed first.
template <typename T>
struct ReadBufferAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = ReadBufferAllocator<U>;
  };
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
};
using ReadBytes = std::vector<std::uint8_t, ReadBufferAllocator<std::uint8_t>>;

// One snapshot of the image file: the bytes summed are the bytes sent.
class FirmwareImage {
 public:
  // Opens `name` (resolved in the current directory) read-only without blocking, and reads at most
  // 524288 bytes into memory. Only a regular file counts as found; an empty file cannot be mapped.
  // `why`, when given, receives a short reason for a failure ("no such file", "a directory, not a
  // regular file", "the file is empty (0 bytes)" ...).
  static OpenStatus open(const std::string& name, FirmwareImage& out, std::string* why = nullptr);
  // The same snapshot from a descriptor already open for reading (it stays open): the type of the
  // file it stands for, not any name, decides whether it counts.
  // The snapshot is one still state of the file: nobody has it open for writing or opens it so during
  // the read (where the file system grants read leases), its identity, size, change and modification
  // times are the same before and after the read, and a second read finds the same bytes. A file that
  // fails this through three passes is refused (NotFound, kChangedWhileRead).
  static OpenStatus fromDescriptor(int fd, FirmwareImage& out, std::string* why = nullptr);
  // Where a test changes the file mid-read: `pause` is called after each piece read (pass 0 to 2,
  // bytes read so far); `withoutLease` reads as on a file system that grants no lease. `wait` lets
  // kPassWaitMs go by before each pass after the first, so that a writer that is finishing (a copy
  // that is closing the file) gets its chance; the program's clock in a run, a real sleep if unset.
  struct ReadSeam {
    std::function<void(int pass, std::size_t read)> pause;
    bool withoutLease = false;
    std::function<void(std::uint32_t ms)> wait;
  };
  static constexpr std::uint32_t kPassWaitMs = 100;
  static OpenStatus fromDescriptor(int fd, FirmwareImage& out, std::string* why, const ReadSeam& seam);
  static OpenStatus open(const std::string& name, FirmwareImage& out, std::string* why, const ReadSeam& seam);

  std::uint64_t fileSize() const { return fileSize_; }  // size of the file as found
  std::span<const std::uint8_t> bytes() const { return data_; }
  // The same file size and the very same bytes.
  bool sameAs(const FirmwareImage& other) const { return fileSize_ == other.fileSize_ && data_ == other.data_; }
  // The whole mark of a synthetic image stands at its place.
  bool synthetic() const;

  // Vendor and product fields against rows 155/156 at the offsets of rows 157/158. A file too short
  // for the block fails. `why`, when given, receives a short reason for a failure.
  bool identificationPasses(const res::Catalogue& cat, std::string* why = nullptr) const;
  ImageClass classify(const res::Catalogue& cat) const;
  // True when the snapshot holds the whole range of the class (262144 or 524288 bytes).
  bool longEnoughFor(ImageClass c) const;
  bool longEnoughForKind(std::uint8_t kind) const;

  // Version at FFC8h with bounded-copy semantics (a zero byte ends it, the rest reads zero).
  std::array<std::uint8_t, 4> version() const;
  TransferParams transferParams() const;
  // 32-bit sum over the range of the kind; only the low 16 bits are sent.
  std::uint32_t sum(std::uint8_t kind) const;
  static std::uint16_t checksum16(std::uint32_t sum) { return static_cast<std::uint16_t>(sum & 0xFFFF); }
  // Page p: 4096 bytes from p * 4096.
  std::span<const std::uint8_t> page(int p) const;

 private:
  ReadBytes data_;
  std::uint64_t fileSize_ = 0;
};

// The decimal conversion of offsets and language ids: skips leading white space, then decimal
// digits up to the first other character.
long decimalPrefix(std::string_view text);

}  // namespace image
