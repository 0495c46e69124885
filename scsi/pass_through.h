#pragma once
// The SCSI pass-through: a support query and an asynchronous execution of one CDB on
// (adapter, target, LUN 0). Back ends: the Linux SCSI generic driver and the emulated bus.
#include <cstdint>
#include <memory>
#include <string>

#include "scsi/scsi_request.h"

namespace scsi {

// Signalled by the pass-through when a request ends.
class CompletionSignal {
 public:
  virtual ~CompletionSignal() = default;
  // Waits at most `ms`; true when the request ended (signalled), false on time-out.
  virtual bool wait(std::uint32_t ms) = 0;
};

// Holds a drive for this program alone while it lives.
class DriveClaim {
 public:
  virtual ~DriveClaim() = default;
};

struct ClaimResult {
  bool busy = false;                 // another holder has the drive: a mounted disc, another program
  std::unique_ptr<DriveClaim> claim;  // null when there is nothing to hold (no block device, emulation)
  std::string reason;                // with busy: who holds it, for standard error
};

class PassThrough {
 public:
  virtual ~PassThrough() = default;
  // Bits 8-15: status (1 = usable); bits 0-7: number of host adapters.
  virtual std::uint32_t supportInfo() = 0;
  // After a support query that found the layer unusable: why, and the remedy. Empty when the back end
  // does not say.
  virtual std::string supportProblem() { return {}; }
  // Null when no completion signal can be created (then nothing is sent).
  virtual std::unique_ptr<CompletionSignal> createSignal() = 0;
  // Starts the request and returns at once. The status reads 0 while it runs; at its end the
  // pass-through writes status, target status and (after CHECK CONDITION) the sense area, then
  // signals. It may finish before returning.
  virtual void send(ScsiRequest& request) = 0;
  // The caller gave up waiting on `request`: from now on the pass-through must never write into the
  // record, its buffer or its signal, and a late completion must not be taken for a later request.
  virtual void abandon(ScsiRequest& request) = 0;
  // Claims the drive at (adapter, target) before a download, so that nothing else on the machine sends
  // it commands or mounts it meanwhile.
  virtual ClaimResult claim(std::uint8_t /*adapter*/, std::uint8_t /*target*/) { return {}; }
  // A drive scan starts: the back end looks at the machine as it is now, so that a drive plugged in
  // since the last scan is found and one gone away is not asked.
  virtual void refreshDevices() {}
  // Whether the drives behind it may be sent a synthetic image (one that carries the mark of
  // image::kSyntheticMark): only emulated drives may; a real drive is never sent one.
  virtual bool takesSyntheticImages() const { return false; }
};

}  // namespace scsi
