/*
 * Takes commands out of memory shared with the kernel and writes their completions back into the
 * same entries. The kernel moves the head as it queues; this side moves the tail as it hands
 * entries back, and fetched_ runs between the two. A ring must pass usable() before fetch, and a
 * command must be fetched before it is completed. Its segments then say where its data lies, both
 * for dataOut and for the data that complete returns.
 */
#include "vm/handler/tcmu_ring.h"

#include <algorithm>
#include <cstring>

namespace vm {
namespace {

// The shared layout, byte by byte. The kernel's structures are packed at the outer level only: inside
// the request the 64-bit CDB offset keeps its natural alignment.
constexpr std::uint16_t kMailboxVersion = 2;
constexpr std::uint16_t kCapOutOfOrder = 1 << 0;
constexpr std::uint16_t kCapReadLength = 1 << 1;
constexpr std::size_t kMbVersion = 0, kMbFlags = 2, kMbRingOffset = 4, kMbRingSize = 8, kMbHead = 12, kMbTail = 64;
constexpr std::size_t kMailboxSize = 68;
// The length and the operation share one word, with the operation in the low three bits: 0x81 is a
// command entry of 128 bytes.
constexpr std::uint32_t kOpMask = 0x7, kOpCmd = 1, kOpTmr = 2;
constexpr std::size_t kHdrLenOp = 0, kHdrId = 4, kHdrUserFlags = 7;
constexpr std::uint8_t kUserFlagReadLength = 0x2;
constexpr std::size_t kReqIovCount = 8, kReqCdbOffset = 24, kReqIov = 48, kIovSize = 16;
// The response lies over the request in the same entry, with the status where the segment count
// was. A completion therefore destroys the request there, which is why fetch copies out the id,
// CDB and segments.
constexpr std::size_t kRspStatus = 8, kRspReadLength = 12, kRspSense = 16, kRspSenseSize = 96;
constexpr std::size_t kTmrType = 8, kTmrCount = 12, kTmrIds = 32;

template <typename T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// For the atomic accesses to head and tail, which need the four-byte alignment that offsets 12 and
// 64 have in a page-aligned mapping.
std::uint32_t* word(std::uint8_t* base, std::size_t at) { return reinterpret_cast<std::uint32_t*>(base + at); }

}  // namespace

std::size_t RingCommand::dataLength() const {
  std::size_t n = 0;
  for (const auto& s : segments) n += s.length;
  return n;
}

// The top three bits of the opcode are its group: 12h is in group 0 and gives 6, CBh is in group 6
// and gives 10.
std::uint8_t groupCdbLength(std::uint8_t opcode) {
  static constexpr std::uint8_t kByGroup[8] = {6, 10, 10, 12, 16, 12, 10, 10};
  return kByGroup[(opcode >> 5) & 7];
}

// Starts at the tail, not the head, so commands queued before this handler started are fetched
// too.
TcmuRing::TcmuRing(std::uint8_t* base, std::size_t size) : base_(base), size_(size) {
  if (usable()) fetched_ = __atomic_load_n(word(base_, kMbTail), __ATOMIC_ACQUIRE);
}

bool TcmuRing::usable() const {
  // Comes first because the fields read below lie inside the mailbox. A ring size of 0 is refused
  // as well, since offsets are taken modulo that size.
  if (size_ < kMailboxSize) return false;
  const auto ringOffset = load<std::uint32_t>(base_ + kMbRingOffset);
  const auto ring = load<std::uint32_t>(base_ + kMbRingSize);
  return load<std::uint16_t>(base_ + kMbVersion) == kMailboxVersion && ringOffset >= kMailboxSize && ring > 0 &&
         std::size_t{ringOffset} + ring <= size_;
}

bool TcmuRing::completesOutOfOrder() const { return load<std::uint16_t>(base_ + kMbFlags) & kCapOutOfOrder; }

std::uint32_t TcmuRing::ringSize() const { return load<std::uint32_t>(base_ + kMbRingSize); }

std::uint8_t* TcmuRing::entryAt(std::uint32_t offset) const {
  return base_ + load<std::uint32_t>(base_ + kMbRingOffset) + offset;
}

void TcmuRing::fetch(std::vector<RingCommand>& commands, std::vector<TaskManagement>& notices) {
  // Acquire makes the entries written before the head moved visible here.
  const std::uint32_t head = __atomic_load_n(word(base_, kMbHead), __ATOMIC_ACQUIRE);
  while (fetched_ != head) {
    const std::uint8_t* entry = entryAt(fetched_);
    const auto lenOp = load<std::uint32_t>(entry + kHdrLenOp);
    const std::uint32_t length = lenOp & ~kOpMask;
    if (length == 0) break;  // a broken ring: never spin on it
    if ((lenOp & kOpMask) == kOpCmd) {
      RingCommand c;
      c.id = load<std::uint16_t>(entry + kHdrId);
      const auto cdbOffset = load<std::uint64_t>(entry + kReqCdbOffset);
      // The CDB offset counts from the start of the mapping, not from the entry. If it lies
      // outside, the command is still delivered, with no CDB bytes, so that it can be answered.
      if (cdbOffset < size_) {
        c.cdbBytes = static_cast<std::uint8_t>(
            std::min<std::size_t>({groupCdbLength(base_[cdbOffset]), sizeof c.cdb, size_ - cdbOffset}));
        std::memcpy(c.cdb, base_ + cdbOffset, c.cdbBytes);
      }
      // An entry holds its segment list; a count that would run past the entry is not believed.
      const auto count = std::min<std::size_t>(load<std::uint32_t>(entry + kReqIovCount),
                                               length > kReqIov ? (length - kReqIov) / kIovSize : 0);
      // An entry of 128 bytes has room for (128 - 48) / 16 = 5 segments. Their base fields hold
      // offsets into the mapping, not pointers.
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* v = entry + kReqIov + i * kIovSize;
        c.segments.push_back({static_cast<std::size_t>(load<std::uint64_t>(v)),
                              static_cast<std::size_t>(load<std::uint64_t>(v + 8))});
      }
      commands.push_back(std::move(c));
    } else if ((lenOp & kOpMask) == kOpTmr) {
      TaskManagement t;
      t.type = entry[kTmrType];
      const auto count = std::min<std::size_t>(load<std::uint32_t>(entry + kTmrCount),
                                               length > kTmrIds ? (length - kTmrIds) / 2 : 0);
      for (std::size_t i = 0; i < count; ++i) t.ids.push_back(load<std::uint16_t>(entry + kTmrIds + 2 * i));
      notices.push_back(std::move(t));
    }
    // Padding and unknown operations are stepped over by length alone. In a ring of 4096, an entry
    // of 128 at 3968 leads back to 0.
    fetched_ = (fetched_ + length) % ringSize();
  }
  skipNonCommands();
}

// Moves the tail past entries that need no completion, so that it rests on a command entry or on
// fetched_. Each step moves on, because fetch does not pass an entry of length 0.
void TcmuRing::skipNonCommands() {
  std::uint32_t tail = load<std::uint32_t>(base_ + kMbTail);
  while (tail != fetched_) {
    const auto lenOp = load<std::uint32_t>(entryAt(tail) + kHdrLenOp);
    if ((lenOp & kOpMask) == kOpCmd) break;
    tail = (tail + (lenOp & ~kOpMask)) % ringSize();
  }
  __atomic_store_n(word(base_, kMbTail), tail, __ATOMIC_RELEASE);
}

std::vector<std::uint8_t> TcmuRing::dataOut(const RingCommand& command) const {
  std::vector<std::uint8_t> data;
  data.reserve(command.dataLength());
  for (const auto& s : command.segments) {
    // The offset is tested first so that the subtraction cannot wrap. A segment outside the
    // mapping ends the copy, and the result is then shorter than dataLength().
    if (s.offset > size_ || s.length > size_ - s.offset) break;
    data.insert(data.end(), base_ + s.offset, base_ + s.offset + s.length);
  }
  return data;
}

void TcmuRing::complete(const RingCommand& command, std::uint8_t scsiStatus, const std::vector<std::uint8_t>& dataIn,
                        const std::uint8_t* sense, std::size_t senseLength) {
  std::size_t copied = 0;
  for (const auto& s : command.segments) {
    if (copied >= dataIn.size() || s.offset > size_ || s.length > size_ - s.offset) break;
    // 36 bytes for segments of 16 and 32 are copied as 16 and 20.
    const std::size_t n = std::min(s.length, dataIn.size() - copied);
    std::memcpy(base_ + s.offset, dataIn.data() + copied, n);
    copied += n;
  }
  skipNonCommands();
  const std::uint32_t tail = load<std::uint32_t>(base_ + kMbTail);
  if (tail == fetched_) return;  // nothing of ours is outstanding
  std::uint8_t* entry = entryAt(tail);
  const std::uint32_t length = load<std::uint32_t>(entry + kHdrLenOp) & ~kOpMask;
  // If 5 and 6 are waiting and 6 ends first, its id goes into the entry of 5, and 5 later uses
  // that of 6.
  store<std::uint16_t>(entry + kHdrId, command.id);
  entry[kRspStatus] = scsiStatus;
  // Tells the kernel how many bytes were really placed, but only if the mailbox offers this; the
  // entry's other flags are kept.
  if (load<std::uint16_t>(base_ + kMbFlags) & kCapReadLength) {
    entry[kHdrUserFlags] = static_cast<std::uint8_t>(entry[kHdrUserFlags] | kUserFlagReadLength);
    store<std::uint32_t>(entry + kRspReadLength, static_cast<std::uint32_t>(copied));
  }
  // Clears what the request left here, so that it cannot be read as sense data.
  std::memset(entry + kRspSense, 0, kRspSenseSize);
  if (sense) std::memcpy(entry + kRspSense, sense, std::min(senseLength, kRspSenseSize));
  // Release puts the finished entry in memory before the tail that hands it over.
  __atomic_store_n(word(base_, kMbTail), (tail + length) % ringSize(), __ATOMIC_RELEASE);
  skipNonCommands();
}

}  // namespace vm
