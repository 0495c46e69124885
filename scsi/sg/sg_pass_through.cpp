#include "scsi/sg/sg_pass_through.h"

#include <scsi/sg.h>

#include <fcntl.h>
#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>

#include "scsi/sg/block_claim.h"
#include "scsi/sg/device_map.h"
#include "scsi/sg/sg_outcome.h"

namespace scsi::sg {
namespace {

constexpr std::uint32_t kSupportUsable = 0x0100;
constexpr std::size_t kRawSenseLength = 64;
constexpr int kMaxAdapters = 255;

}  // namespace

// One request the driver holds: the back end's own copy of the CDB, data and sense, alive until the
// driver's answer has been read, however long the caller waited.
struct SgPassThrough::InFlight {
  int fd = -1;
  int packId = 0;
  ScsiRequest* owner = nullptr;  // null once abandoned
  Signal* signal = nullptr;
  bool dataIn = false;
  bool submitted = false;        // the driver took it; until then it waits for room on the queue
  std::uint64_t roomDeadline = 0;  // when waiting for room ends the request as a failure
  sg_io_hdr_t header{};
  std::uint8_t cdb[16] = {};
  std::vector<std::uint8_t> data;
  std::uint8_t sense[kRawSenseLength] = {};
};

class SgPassThrough::Signal : public CompletionSignal {
 public:
  explicit Signal(SgPassThrough& owner) : owner_(owner) {}
  ~Signal() override { owner_.forget(*this); }
  bool wait(std::uint32_t ms) override { return signalled || owner_.waitFor(*this, ms); }

  bool signalled = false;
  int fd = -1;  // the device the request went to

 private:
  SgPassThrough& owner_;
};

SgPassThrough::SgPassThrough(platform::Clock& clock, SystemCalls& sys, std::ostream& err)
    : clock_(clock), sys_(sys), err_(err) {}

SgPassThrough::~SgPassThrough() {
  // Closing the nodes first makes the driver drop what it still holds; only then do the buffers go.
  devices_.closeAll(sys_);
  inFlight_.clear();
}

std::uint32_t SgPassThrough::supportInfo() {
  const auto adapters =
      static_cast<std::uint32_t>(std::min<std::size_t>(DeviceMap::adapterCount(sys_), kMaxAdapters));
  return (supportProblem().empty() ? kSupportUsable : 0u) | adapters;
}

// Shown in the details of "ASPI drive is not found." (and so on standard error), once.
std::string SgPassThrough::supportProblem() {
  if (sys_.exists(kGenericClass)) return {};
  return std::string("the SCSI generic driver is not loaded (no ") + kGenericClass +
         "); load it with: sudo modprobe sg";
}

const DeviceMap& SgPassThrough::devices() {
  ensureDevices();
  return devices_;
}

void SgPassThrough::ensureDevices() {
  if (devicesBuilt_) return;
  devicesBuilt_ = true;
  // The nodes are closed and opened again: what they still hold (answers of requests given up on)
  // goes with them.
  for (const SgDevice& d : devices_.devices()) {
    if (!d.exclusive) endInFlight(d.fd);
  }
  devices_.build(sys_, err_);
}

std::unique_ptr<CompletionSignal> SgPassThrough::createSignal() { return std::make_unique<Signal>(*this); }

void SgPassThrough::completeAtOnce(ScsiRequest& r, std::uint8_t status, Signal* signal) {
  r.hostStatus = 0;
  r.targetStatus = 0;
  r.received = 0;
  r.status = status;
  if (signal != nullptr) signal->signalled = true;
}

void SgPassThrough::send(ScsiRequest& r) {
  ensureDevices();
  auto* signal = dynamic_cast<Signal*>(r.signal);
  if (signal != nullptr) {
    signal->signalled = false;
    signal->fd = -1;
  }
  const SgDevice* device = r.lun == 0 ? devices_.find(r.adapter, r.target) : nullptr;
  if (device == nullptr) {
    completeAtOnce(r, kStatusNoDevice, signal);
    return;
  }
  collect(device->fd);  // answers of abandoned requests go first

  std::unique_ptr<InFlight> slot;
  if (spare_.empty()) {
    slot = std::make_unique<InFlight>();
  } else {
    slot = std::move(spare_.back());
    spare_.pop_back();
  }
  const bool hasData = r.buffer != nullptr && r.length != 0;
  slot->fd = device->fd;
  slot->packId = nextPackId_ = nextPackId_ == INT32_MAX ? 1 : nextPackId_ + 1;
  slot->owner = &r;
  slot->signal = signal;
  slot->dataIn = hasData && (r.flags & kFlagDataIn) != 0;
  const std::uint8_t cdbLength = std::min<std::uint8_t>(r.cdbLength, sizeof slot->cdb);
  std::copy_n(r.cdb, cdbLength, slot->cdb);
  if (hasData && (r.flags & kFlagDataOut) != 0) {
    slot->data.assign(r.buffer, r.buffer + r.length);
  } else {
    slot->data.assign(hasData ? r.length : 0, 0);
  }
  std::fill(std::begin(slot->sense), std::end(slot->sense), std::uint8_t{0});

  sg_io_hdr_t& h = slot->header;
  h = sg_io_hdr_t{};
  h.interface_id = 'S';
  if (!hasData) {
    h.dxfer_direction = SG_DXFER_NONE;
  } else {
    h.dxfer_direction = (r.flags & kFlagDataOut) != 0 ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
  }
  h.cmd_len = cdbLength;
  h.mx_sb_len = static_cast<unsigned char>(sizeof slot->sense);
  h.dxfer_len = static_cast<unsigned int>(slot->data.size());
  h.dxferp = slot->data.empty() ? nullptr : slot->data.data();
  h.cmdp = slot->cdb;
  h.sbp = slot->sense;
  h.timeout = r.timeoutMs + kKernelTimeoutMarginMs;
  h.pack_id = slot->packId;

  r.status = kStatusPending;
  const int fd = device->fd;
  int error = 0;
  switch (submit(*slot, error)) {
    case Submission::Taken:
      slot->submitted = true;
      break;
    case Submission::NoRoom:
      if (signal != nullptr) {  // its wait writes it again as answers make room
        slot->submitted = false;
        slot->roomDeadline = sys_.monotonicMs() + r.timeoutMs;
        break;
      }
      reportRefused(slot->cdb[0], error, device->node);
      spare_.push_back(std::move(slot));
      completeAtOnce(r, kStatusError, signal);
      return;
    case Submission::Gone:
      spare_.push_back(std::move(slot));
      completeAtOnce(r, kStatusNoDevice, signal);
      dropDevice(fd, true);
      return;
    case Submission::Refused:
      reportRefused(slot->cdb[0], error, device->node);
      spare_.push_back(std::move(slot));
      completeAtOnce(r, kStatusError, signal);
      return;
  }
  if (signal != nullptr) signal->fd = fd;
  inFlight_.push_back(std::move(slot));
}

SgPassThrough::Submission SgPassThrough::submit(InFlight& slot, int& error) {
  for (;;) {
    if (sys_.write(slot.fd, &slot.header, sizeof slot.header) >= 0) return Submission::Taken;
    error = errno;
    switch (error) {
      case EINTR: continue;  // interrupted before the driver took it: the same request goes again
      case EAGAIN:           // the midlayer is short of command blocks for a moment
      case EDOM:             // this node's queue is full of requests whose answers are unread
        return Submission::NoRoom;
      case ENODEV:
      case ENXIO:
        return Submission::Gone;
      default:
        return Submission::Refused;
    }
  }
}

void SgPassThrough::reportRefused(std::uint8_t opcode, int error, const std::string& node) {
  if (!refusedReported_.insert(opcode).second) return;  // once per opcode is enough to explain it
  char op[8];
  std::snprintf(op, sizeof op, "%02Xh", opcode);
  if (error == EPERM) {
    err_ << "updater: " << node << " refused command " << op
         << " (operation not permitted): the kernel filters the commands it lets through a node opened "
            "only for reading, and this command is not among them; the node must be open for reading and "
            "writing (or the process hold CAP_SYS_RAWIO)\n";
  } else if (error == EAGAIN || error == EDOM) {
    err_ << "updater: " << node << " had no room for command " << op
         << ": the driver's queue stayed full\n";
  } else {
    err_ << "updater: " << node << " did not take command " << op << ": " << std::strerror(error)
         << "\n";
  }
}

void SgPassThrough::abandon(ScsiRequest& r) {
  for (auto it = inFlight_.begin(); it != inFlight_.end();) {
    InFlight& slot = **it;
    if (slot.owner == &r && !slot.submitted) {  // never reached the driver: nothing will answer it
      spare_.push_back(std::move(*it));
      it = inFlight_.erase(it);
      continue;
    }
    if (slot.owner == &r) {
      slot.owner = nullptr;
      slot.signal = nullptr;
    }
    ++it;
  }
}

// Both holds of a claim: the generic node opened exclusively, and the block device's claim.
class SgPassThrough::NodeClaim : public DriveClaim {
 public:
  NodeClaim(const std::shared_ptr<SgPassThrough*>& owner, std::string node, std::unique_ptr<DriveClaim> block)
      : owner_(owner), node_(std::move(node)), block_(std::move(block)) {}
  ~NodeClaim() override {
    block_.reset();
    if (const auto owner = owner_.lock()) (*owner)->letGo(node_);
  }
  NodeClaim(const NodeClaim&) = delete;
  NodeClaim& operator=(const NodeClaim&) = delete;

 private:
  std::weak_ptr<SgPassThrough*> owner_;
  std::string node_;
  std::unique_ptr<DriveClaim> block_;
};

ClaimResult SgPassThrough::claim(std::uint8_t adapter, std::uint8_t target) {
  ensureDevices();
  const SgDevice* found = devices_.find(adapter, target);
  if (found == nullptr) return {};
  SgDevice& device = *devices_.findByFd(found->fd);
  ClaimResult failure;
  if (!holdExclusively(device, failure)) return failure;
  const std::string node = device.node;
  ClaimResult block = claimBlockNodes(sys_, device, err_);
  if (block.busy) {
    letGo(node);
    return block;
  }
  ClaimResult result;
  result.claim = std::make_unique<NodeClaim>(self_, node, std::move(block.claim));
  return result;
}

// The driver grants an exclusive open only while nobody has the node open, this program included:
// the node is closed and opened again so. The reopened node must still answer for the mapped address.
bool SgPassThrough::holdExclusively(SgDevice& device, ClaimResult& failure) {
  const std::string node = device.node;
  const std::string address = device.address;
  const Hctl mapped = device.hctl;
  endInFlight(device.fd);
  sys_.close(device.fd);
  int fd = -1;
  do {
    fd = sys_.open(node, kNodeFlags | O_EXCL);
  } while (fd < 0 && errno == EINTR);
  const int error = errno;
  if (fd >= 0) {
    Hctl now;
    int type = -1;
    if (!driverAddress(sys_, fd, now, type) || now == mapped) {
      device.fd = fd;
      device.exclusive = true;
      return true;
    }
    sys_.close(fd);
    devices_.remove(node);
    err_ << "updater: " << node << " answers for " << hctlText(now) << " now, no longer for the drive at "
         << address << " that the scan found; commands to its address end as \"no such device\" until the "
            "next scan\n";
    return false;  // not busy: the drive is gone from its address, which the update goes on to find
  }
  if (error == ENOENT || error == ENODEV || error == ENXIO) {
    devices_.remove(node);
    err_ << "updater: " << node << " (" << address
         << ") has gone away; commands to its address end as \"no such device\" from now on\n";
    return false;
  }
  failure.busy = true;
  failure.reason = error == EBUSY || error == EAGAIN
                       ? node + " is in use: another program has it open (another updater, a burning program)"
                       : node + " cannot be opened for this program alone (" + std::strerror(error) + ")";
  err_ << "updater: " << failure.reason << "; the update of " << node << " (" << address << ") is not started\n";
  if (!reopenShared(device)) devices_.remove(node);
  return false;
}

bool SgPassThrough::reopenShared(SgDevice& device) {
  device.exclusive = false;
  device.fd = sys_.open(device.node, kNodeFlags);
  Hctl now;
  int type = -1;
  if (device.fd >= 0 && (!driverAddress(sys_, device.fd, now, type) || now == device.hctl)) return true;
  if (device.fd >= 0) sys_.close(device.fd);
  device.fd = -1;
  err_ << "updater: " << device.node << " (" << device.address
       << ") could not be opened again; it is asked again at the next scan\n";
  return false;
}

// The claim ends: the node is shared again (closed, then opened as at the scan).
void SgPassThrough::letGo(const std::string& node) {
  for (const SgDevice& d : devices_.devices()) {
    if (d.node != node || !d.exclusive) continue;
    SgDevice& held = *devices_.findByFd(d.fd);
    endInFlight(held.fd);
    sys_.close(held.fd);
    if (!reopenShared(held)) devices_.remove(node);
    return;
  }
}

void SgPassThrough::forget(Signal& signal) {
  for (auto it = inFlight_.begin(); it != inFlight_.end();) {
    InFlight& slot = **it;
    if (slot.signal == &signal) slot.signal = nullptr;
    if (!slot.submitted && slot.signal == nullptr) {  // no wait is left to write it again
      endUnsubmitted(slot, kStatusError);
      spare_.push_back(std::move(*it));
      it = inFlight_.erase(it);
      continue;
    }
    ++it;
  }
}

void SgPassThrough::endUnsubmitted(InFlight& slot, std::uint8_t status) {
  if (slot.owner != nullptr) completeAtOnce(*slot.owner, status, slot.signal);
}

void SgPassThrough::retrySubmission(Signal& signal) {
  const auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const auto& slot) {
    return slot->signal == &signal && !slot->submitted;
  });
  if (it == inFlight_.end()) return;
  InFlight& slot = **it;
  int error = 0;
  const Submission outcome = submit(slot, error);
  if (outcome == Submission::Taken) {
    slot.submitted = true;
    return;
  }
  if (outcome == Submission::NoRoom && sys_.monotonicMs() < slot.roomDeadline) return;
  if (outcome == Submission::Gone) {
    dropDevice(slot.fd, true);  // ends this request as well
    return;
  }
  for (const SgDevice& device : devices_.devices()) {
    if (device.fd == slot.fd) reportRefused(slot.cdb[0], error, device.node);
  }
  endUnsubmitted(slot, kStatusError);
  spare_.push_back(std::move(*it));
  inFlight_.erase(it);
}

bool SgPassThrough::waitFor(Signal& signal, std::uint32_t ms) {
  if (signal.fd < 0) return signal.signalled;
  const int fd = signal.fd;
  const std::uint64_t start = sys_.monotonicMs();
  for (;;) {
    const std::uint64_t elapsed = sys_.monotonicMs() - start;
    const int slice = static_cast<int>(std::min<std::uint64_t>(kPollSliceMs, ms > elapsed ? ms - elapsed : 0));
    pollfd p{fd, POLLIN, 0};
    const int ready = sys_.poll(&p, 1, slice);
    const int pollError = errno;
    if (ready > 0 && (p.revents & POLLIN) != 0) collect(fd);
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      // Detached (or no longer open): it will never answer, however often it is asked.
      dropDevice(fd, (p.revents & POLLNVAL) == 0);
      return signal.signalled;
    }
    if (!signal.signalled) retrySubmission(signal);
    if (signal.signalled) return true;
    if (ready < 0 && pollError != EINTR) return false;
    if (sys_.monotonicMs() - start >= ms) return false;
    clock_.idle();
  }
}

void SgPassThrough::collect(int fd) {
  for (;;) {
    sg_io_hdr_t response{};
    response.interface_id = 'S';
    response.pack_id = -1;  // whichever answer is ready
    if (sys_.read(fd, &response, sizeof response) < 0) return;  // EAGAIN: nothing more
    const auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const auto& slot) {
      return slot->submitted && slot->fd == fd && slot->packId == response.pack_id;
    });
    if (it == inFlight_.end()) continue;  // not ours: nothing to do with it
    std::unique_ptr<InFlight> slot = std::move(*it);
    inFlight_.erase(it);
    finish(*slot, &response);
    spare_.push_back(std::move(slot));
  }
}

void SgPassThrough::dropDevice(int fd, bool nodeStillOpen) {
  const SgDevice gone = devices_.take(fd);
  if (gone.fd < 0) return;
  err_ << "updater: " << gone.node << " (" << gone.address
       << ") has gone away; commands to its address end as \"no such device\" from now on\n";
  // Closing the node makes the driver let go of the buffers of what it still holds.
  if (nodeStillOpen) sys_.close(fd);
  endInFlight(fd);
}

// Requests on `fd` end: the node is being closed, and nothing it held will be answered.
void SgPassThrough::endInFlight(int fd) {
  for (auto it = inFlight_.begin(); it != inFlight_.end();) {
    InFlight& slot = **it;
    if (slot.fd != fd) {
      ++it;
      continue;
    }
    if (slot.owner != nullptr) completeAtOnce(*slot.owner, kStatusNoDevice, slot.signal);
    spare_.push_back(std::move(*it));
    it = inFlight_.erase(it);
  }
}

void SgPassThrough::finish(InFlight& slot, const void* response) {
  ScsiRequest* r = slot.owner;
  if (r == nullptr) return;  // given up on: the answer is drained and dropped
  const auto& h = *static_cast<const sg_io_hdr_t*>(response);
  const SgOutcome o = judgeResponse(h.status, h.host_status, h.driver_status, slot.sense,
                                    std::min<std::size_t>(h.sb_len_wr, sizeof slot.sense));
  r->hostStatus = static_cast<std::uint8_t>(std::min<unsigned>(h.host_status, 0xFF));
  r->targetStatus = o.targetStatus;
  if (o.hasSense) std::copy(std::begin(o.sense), std::end(o.sense), r->sense);
  // Only the bytes that arrived are handed on: the rest of the caller's buffer keeps what it held.
  std::size_t received = 0;
  if (o.status == kStatusDone && slot.dataIn && r->buffer != nullptr) {
    const std::size_t resid = h.resid > 0 ? static_cast<std::size_t>(h.resid) : 0;
    received = std::min<std::size_t>(slot.data.size() > resid ? slot.data.size() - resid : 0, r->length);
    std::copy_n(slot.data.begin(), received, r->buffer);
  }
  r->received = static_cast<std::uint32_t>(received);
  r->status = o.status;
  if (slot.signal != nullptr) slot.signal->signalled = true;
}

}  // namespace scsi::sg
