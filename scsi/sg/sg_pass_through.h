#pragma once
// The pass-through over the Linux SCSI generic driver (asynchronous v3 interface: write() submits,
// poll() and read() fetch). Requests in flight use the back end's own data and sense buffers; only
// the request still waited on gets its outcome copied into its record and buffer. A request the
// driver has no room for yet is written again during its wait, until its time-out; a device that
// detaches is dropped for the rest of the run.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "scsi/pass_through.h"
#include "scsi/sg/device_map.h"
#include "scsi/sg/system_calls.h"

namespace scsi::sg {

// The kernel gets a little longer than the wait, so that the program's own time-out decides and the
// kernel then ends the command that hangs (its late answer is drained).
inline constexpr std::uint32_t kKernelTimeoutMarginMs = 500;
// The wait polls in slices this long and lets windows paint in between.
inline constexpr int kPollSliceMs = 20;

class SgPassThrough : public PassThrough {
 public:
  SgPassThrough(platform::Clock& clock, SystemCalls& sys, std::ostream& err);
  ~SgPassThrough() override;
  SgPassThrough(const SgPassThrough&) = delete;
  SgPassThrough& operator=(const SgPassThrough&) = delete;

  std::uint32_t supportInfo() override;
  std::string supportProblem() override;
  std::unique_ptr<CompletionSignal> createSignal() override;
  void send(ScsiRequest& request) override;
  void abandon(ScsiRequest& request) override;
  // The generic node opened again for this program alone (the driver's exclusive open: no other
  // program, nor another instance of this one, can open it until the claim ends), and the drive's
  // block device (/dev/srM, see block_claim.h). Busy when either cannot be had; nothing is sent
  // then. No claim for an address without a device.
  ClaimResult claim(std::uint8_t adapter, std::uint8_t target) override;
  // The map of nodes is made afresh: drives plugged in since the last scan are found, ones gone are
  // no longer asked. A node this program holds exclusively stays as it is.
  void refreshDevices() override { devicesBuilt_ = false; }

  const DeviceMap& devices();
  // Requests sent and not yet answered by the driver (abandoned ones included), and the one waiting
  // for room on the driver's queue.
  std::size_t inFlight() const { return inFlight_.size(); }

 private:
  class Signal;
  class NodeClaim;
  struct InFlight;
  enum class Submission { Taken, NoRoom, Gone, Refused };

  void ensureDevices();
  void completeAtOnce(ScsiRequest& r, std::uint8_t status, Signal* signal);
  Submission submit(InFlight& slot, int& error);
  void retrySubmission(Signal& signal);
  bool waitFor(Signal& signal, std::uint32_t ms);
  void collect(int fd);
  void finish(InFlight& slot, const void* response);
  void endUnsubmitted(InFlight& slot, std::uint8_t status);
  void dropDevice(int fd, bool nodeStillOpen);
  void endInFlight(int fd);
  bool holdExclusively(SgDevice& device, ClaimResult& failure);
  void letGo(const std::string& node);
  bool reopenShared(SgDevice& device);
  void forget(Signal& signal);
  void reportRefused(std::uint8_t opcode, int error, const std::string& node);

  platform::Clock& clock_;
  SystemCalls& sys_;
  std::ostream& err_;
  DeviceMap devices_;
  bool devicesBuilt_ = false;
  int nextPackId_ = 0;
  std::vector<std::unique_ptr<InFlight>> inFlight_;
  std::vector<std::unique_ptr<InFlight>> spare_;  // reused, so buffers are not allocated per command
  std::set<std::uint8_t> refusedReported_;
  std::shared_ptr<SgPassThrough*> self_ = std::make_shared<SgPassThrough*>(this);  // claims outliving it let go of nothing
};

}  // namespace scsi::sg
