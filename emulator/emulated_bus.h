#pragma once
// The emulated bus: an in-process SCSI pass-through with emulated drives of the family, fault
// injection, a command log and a strict mode that reports protocol violations.
//
// Timing: send() decides the outcome at once (and the drive acts on it at once). The result reaches
// the record either inside send() (finishBeforeReturn) or when a wait on the completion signal
// covers the drive's latency: wait(ms) sleeps min(time still due, ms) on the Clock and delivers only
// if the completion is due within the wait. A request given up with abandon() is never delivered;
// the drive has still done what the command asked.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/command_record.h"
#include "emulator/drive_config.h"
#include "emulator/emulated_drive.h"
#include "platform/clock.h"
#include "scsi/pass_through.h"

namespace emulator {

class EmulatedSignal;

class EmulatedBus : public scsi::PassThrough {
 public:
  explicit EmulatedBus(platform::Clock& clock);
  ~EmulatedBus() override;
  EmulatedBus(const EmulatedBus&) = delete;
  EmulatedBus& operator=(const EmulatedBus&) = delete;

  // Support query: status (1 = usable) and number of host adapters. Until set, the status is 1 and
  // the adapters are enough for the drives added (at least one). Adapters beyond the count reported
  // hold no drives.
  void setSupportInfo(std::uint8_t status, std::uint8_t adapters);

  // Drives live as long as the bus. A second drive at the same address replaces the first.
  EmulatedDrive& addDrive(DriveConfig config);
  EmulatedDrive* drive(std::uint8_t adapter, std::uint8_t target);

  // The next `count` signal creations fail (negative: every one from now on; 0: none).
  void failSignalCreations(int count) { failSignals_ = count; }
  // The nth signal creation of the bus's life (1-based) fails.
  void failSignalCreationNumber(std::uint64_t n) { failSignalNumbers_.push_back(n); }
  std::uint64_t signalCreations() const { return signalCreations_; }
  std::uint64_t failedSignalCreations() const { return failedSignals_; }

  // Strict mode reports protocol violations; behaviour is the same without it.
  void setStrict(bool strict) { strict_ = strict; }
  void setViolationHandler(std::function<void(const std::string&)> handler) { onViolation_ = std::move(handler); }
  const std::vector<std::string>& violations() const { return violations_; }

  static constexpr std::size_t kLogCapacity = 4096;
  // The most recent records, oldest first; at most the capacity.
  const std::deque<CommandRecord>& log() const { return log_; }
  void clearLog() { log_.clear(); }
  // How many records the log keeps (0: none, only the count); older ones are let go first.
  void setLogCapacity(std::size_t records);
  // Every command sent over the bus's life, also those no longer in the log.
  std::uint64_t commandsSent() const { return commandsSent_; }

  // scsi::PassThrough
  std::uint32_t supportInfo() override;
  std::unique_ptr<scsi::CompletionSignal> createSignal() override;
  void send(scsi::ScsiRequest& request) override;
  void abandon(scsi::ScsiRequest& request) override;
  // Busy for a drive held elsewhere (`heldElsewhere`); otherwise nothing to hold.
  scsi::ClaimResult claim(std::uint8_t adapter, std::uint8_t target) override;
  // Its drives are emulated: synthetic images are what they are for.
  bool takesSyntheticImages() const override { return true; }

 private:
  friend class EmulatedSignal;
  struct Pending {
    std::uint64_t id;
    scsi::ScsiRequest* request;
    EmulatedSignal* signal;
    Reply reply;
    std::uint64_t dueMs;
    std::uint64_t number;  // the command's place in commandsSent(), 0-based
  };

  bool wait(EmulatedSignal& signal, std::uint32_t ms);
  void signalGone(EmulatedSignal& signal);
  void deliver(Pending& pending);
  Pending* pendingFor(const EmulatedSignal& signal);
  void dropPending(std::uint64_t id);
  // The log record of command `number`, or null when the log has let it go.
  CommandRecord* record(std::uint64_t number);
  void markAbandoned(const Pending& pending);
  void report(const std::string& text);
  bool nextSignalFails();

  platform::Clock& clock_;
  std::uint8_t supportStatus_ = 1;
  std::uint8_t adapters_ = 1;
  bool adaptersSet_ = false;
  std::deque<std::unique_ptr<EmulatedDrive>> drives_;
  std::vector<Pending> pending_;
  std::vector<EmulatedSignal*> signals_;  // alive, to be let go when the bus goes first
  std::deque<CommandRecord> log_;
  std::size_t logCapacity_ = kLogCapacity;
  std::uint64_t commandsSent_ = 0;
  std::vector<std::string> violations_;
  std::function<void(const std::string&)> onViolation_;
  bool strict_ = false;
  int failSignals_ = 0;
  std::vector<std::uint64_t> failSignalNumbers_;
  std::uint64_t signalCreations_ = 0;
  std::uint64_t failedSignals_ = 0;
  std::uint64_t nextId_ = 1;
};

}  // namespace emulator
