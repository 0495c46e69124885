#pragma once
// The command ring a userspace SCSI device shares with the kernel's target stack: the mailbox at
// the start of the mapping, the ring of command entries after it, and the data area whose pieces
// the entries point at. Commands may be completed in any order; a completion is written into the
// oldest entry not yet handed back, carrying the completed command's id.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vm {

struct Segment {
  std::size_t offset = 0;  // into the mapping
  std::size_t length = 0;
};

struct RingCommand {
  std::uint16_t id = 0;
  std::uint8_t cdb[16] = {};  // as the kernel passed it; bytes past its length are zero
  std::uint8_t cdbBytes = 0;  // how many the kernel passed
  std::vector<Segment> segments;
  std::size_t dataLength() const;
};

struct TaskManagement {
  std::uint8_t type = 0;  // 1 = abort task
  std::vector<std::uint16_t> ids;
};

class TcmuRing {
 public:
  TcmuRing(std::uint8_t* base, std::size_t size);

  // False when the mailbox is not one this handler understands.
  bool usable() const;
  bool completesOutOfOrder() const;

  // Everything the kernel queued since the last call, in ring order.
  void fetch(std::vector<RingCommand>& commands, std::vector<TaskManagement>& notices);

  // Gathers the data the initiator sent; scatters the data to return into the command's segments.
  std::vector<std::uint8_t> dataOut(const RingCommand& command) const;
  // Hands the command back with a SCSI status, data in (cut to the segments) and sense data.
  void complete(const RingCommand& command, std::uint8_t scsiStatus, const std::vector<std::uint8_t>& dataIn,
                const std::uint8_t* sense, std::size_t senseLength);

 private:
  std::uint8_t* entryAt(std::uint32_t offset) const;
  std::uint32_t ringSize() const;
  void skipNonCommands();

  std::uint8_t* base_;
  std::size_t size_;
  std::uint32_t fetched_ = 0;  // ring offset up to which entries were read
};

// How many CDB bytes the kernel passes for an opcode: the size of its opcode group.
std::uint8_t groupCdbLength(std::uint8_t opcode);

}  // namespace vm
