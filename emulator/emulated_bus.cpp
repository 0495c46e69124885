/*
 * Runs commands against emulated drives in-process. send() has the drive decide its reply at once,
 * and deliver() writes that reply into the request record, either inside send() or from a later
 * wait on the completion signal. Until then the reply sits in pending_ with pointers to the
 * request and its signal, so a request must stay alive until it is delivered or abandoned, while a
 * dying signal withdraws its own entries. Log records are found by command number, so delivery can
 * still complete them.
 */
#include "emulator/emulated_bus.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <limits>

#include "emulator/command_forms.h"
#include "emulator/emulated_signal.h"
#include "emulator/sense.h"

namespace emulator {
namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

std::uint32_t byteSum(const std::uint8_t* bytes, std::uint32_t count) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

}  // namespace

EmulatedSignal::~EmulatedSignal() {
  if (bus_ != nullptr) bus_->signalGone(*this);
}

bool EmulatedSignal::wait(std::uint32_t ms) {
  if (bus_ == nullptr) return false;
  return bus_->wait(*this, ms);
}

EmulatedBus::EmulatedBus(platform::Clock& clock) : clock_(clock) {}

EmulatedBus::~EmulatedBus() {
  // Signals belong to their callers and may outlive the bus; with a null bus_ their waits return
  // false and their destructors do not call back into it.
  for (EmulatedSignal* s : signals_) s->bus_ = nullptr;
}

void EmulatedBus::setSupportInfo(std::uint8_t status, std::uint8_t adapters) {
  supportStatus_ = status;
  adapters_ = adapters;
  adaptersSet_ = true;
}

EmulatedDrive& EmulatedBus::addDrive(DriveConfig config) {
  const std::uint8_t a = config.adapter, t = config.target;
  // Until setSupportInfo() fixes the count, it grows to cover the drive: a drive on adapter 2
  // makes it 3. Adapter 0xFF is left out because 0xFF + 1 would wrap to 0 in eight bits.
  if (!adaptersSet_ && a >= adapters_ && a < 0xFF) adapters_ = static_cast<std::uint8_t>(a + 1);
  auto drive = std::make_unique<EmulatedDrive>(std::move(config), [this](const std::string& text) { report(text); });
  for (auto& d : drives_) {
    if (d->config().adapter == a && d->config().target == t) {
      d = std::move(drive);
      return *d;
    }
  }
  drives_.push_back(std::move(drive));
  return *drives_.back();
}

EmulatedDrive* EmulatedBus::drive(std::uint8_t adapter, std::uint8_t target) {
  for (auto& d : drives_) {
    if (d->config().adapter == adapter && d->config().target == target) return d.get();
  }
  return nullptr;
}

void EmulatedBus::report(const std::string& text) {
  if (!strict_) return;
  violations_.push_back(text);
  if (onViolation_) onViolation_(text);
}

scsi::ClaimResult EmulatedBus::claim(std::uint8_t adapter, std::uint8_t target) {
  scsi::ClaimResult result;
  const EmulatedDrive* d = adapter < adapters_ ? drive(adapter, target) : nullptr;
  if (d != nullptr && d->config().heldElsewhere) {
    result.busy = true;
    result.reason = "held by another program";
  }
  return result;
}

std::uint32_t EmulatedBus::supportInfo() { return static_cast<std::uint32_t>(supportStatus_) << 8 | adapters_; }

// createSignal() has already counted this creation, so the numbers are 1-based. A creation failed
// by its number returns before the countdown and uses none of it.
bool EmulatedBus::nextSignalFails() {
  if (std::find(failSignalNumbers_.begin(), failSignalNumbers_.end(), signalCreations_) != failSignalNumbers_.end())
    return true;
  if (failSignals_ < 0) return true;
  if (failSignals_ > 0) {
    --failSignals_;
    return true;
  }
  return false;
}

std::unique_ptr<scsi::CompletionSignal> EmulatedBus::createSignal() {
  ++signalCreations_;
  if (nextSignalFails()) {
    ++failedSignals_;
    return nullptr;
  }
  auto signal = std::make_unique<EmulatedSignal>(*this);
  signals_.push_back(signal.get());
  return signal;
}

void EmulatedBus::send(scsi::ScsiRequest& request) {
  const std::uint64_t now = clock_.nowMs();
  // One record can carry only one running request, since deliver() writes through its address. The
  // older entry is dropped here, or its late reply would overwrite the new request's result.
  for (std::size_t i = 0; i < pending_.size();) {
    if (pending_[i].request == &request) {
      report("request record sent again while its previous request still runs");
      markAbandoned(pending_[i]);
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }

  const std::string complaint = formComplaint(request);
  if (!complaint.empty()) report(complaint);

  CommandRecord entry;
  entry.adapter = request.adapter;
  entry.target = request.target;
  entry.lun = request.lun;
  const std::uint8_t cdbLength = std::min<std::uint8_t>(request.cdbLength, sizeof request.cdb);
  entry.cdb.assign(request.cdb, request.cdb + cdbLength);
  entry.flags = request.flags;
  entry.length = request.length;
  entry.timeoutMs = request.timeoutMs;
  entry.startMs = now;
  const bool dataOut = (request.flags & scsi::kFlagDataOut) != 0 && request.buffer != nullptr;
  const bool dataIn = (request.flags & scsi::kFlagDataIn) != 0;
  if (dataOut) entry.dataOutSum = byteSum(request.buffer, request.length);

  EmulatedDrive* target = nullptr;
  // An empty CDB never reaches a drive, because execute() reads its opcode from byte 0. An absent
  // drive gets the same answer as an empty address, and its command counters stay as they are.
  if (request.lun == 0 && request.adapter < adapters_ && cdbLength > 0) {
    target = drive(request.adapter, request.target);
    if (target != nullptr && !target->present()) target = nullptr;
  }
  Reply reply;
  if (target == nullptr) {
    reply = noDevice();
  } else {
    Command command{request.cdb, cdbLength, request.flags, dataOut ? request.buffer : nullptr, request.length};
    reply = target->execute(command);
  }
  // A negative count means every creation fails; adding to it could bring -1 up to 0 and end that.
  if (reply.failNextSignals > 0 && failSignals_ >= 0) failSignals_ += reply.failNextSignals;

  if (dataIn) {
    // Cut to the request's length here, since deliver() copies reply.data without a further length
    // check.
    reply.data.resize(std::min<std::size_t>(reply.data.size(), request.length));
  } else {
    reply.data.clear();
  }
  entry.requestStatus = reply.requestStatus;
  entry.targetStatus = reply.targetStatus;
  entry.asc = reply.targetStatus == scsi::kTargetCheckCondition ? reply.asc : 0;
  entry.neverCompletes = reply.neverCompletes;
  entry.dueMs = reply.neverCompletes ? kNever : now + (reply.atOnce ? 0 : reply.latencyMs);
  entry.dataIn = reply.data;
  entry.finishedBeforeReturn = reply.atOnce;
  const std::uint64_t dueMs = entry.dueMs;
  const std::uint64_t number = commandsSent_++;
  if (logCapacity_ > 0) {
    if (log_.size() >= logCapacity_) log_.pop_front();
    log_.push_back(std::move(entry));
  }

  auto* signal = dynamic_cast<EmulatedSignal*>(request.signal);
  Pending pending{nextId_++, &request, signal, std::move(reply), dueMs, number};
  // A null signal or one of another type leaves no wait() that could deliver the reply, so it is
  // delivered before send() returns.
  if (signal == nullptr && !pending.reply.neverCompletes) {
    report("request sent without a completion signal of this bus");
    pending.reply.atOnce = true;
  }
  // Kept aside because pending may be moved away. The signal is raised last, when the request is
  // already delivered or queued.
  const int raised = pending.reply.signal;
  if (pending.reply.atOnce) {
    deliver(pending);
  } else {
    pending_.push_back(std::move(pending));
  }
  if (raised != 0) std::raise(raised);  // as the command goes out, the way a kill arrives
}

void EmulatedBus::deliver(Pending& p) {
  scsi::ScsiRequest& r = *p.request;
  const Reply& reply = p.reply;
  r.received = 0;
  // As a driver hands data on: only a request that completed without error brings bytes, and only
  // those that arrived (the length less the residual); the rest of the buffer keeps what it held.
  if (r.buffer != nullptr && !reply.data.empty() && reply.requestStatus == scsi::kStatusDone) {
    std::memcpy(r.buffer, reply.data.data(), reply.data.size());
    r.received = static_cast<std::uint32_t>(reply.data.size());
  }
  if (reply.targetStatus == scsi::kTargetCheckCondition) {
    writeSense(reply, r.sense, std::min<std::uint8_t>(r.senseLength, scsi::kSenseLength));
  }
  r.hostStatus = 0;
  r.targetStatus = reply.targetStatus;
  r.status = reply.requestStatus;
  if (CommandRecord* entry = record(p.number)) {
    entry->deliveredMs = clock_.nowMs();
    entry->received = r.received;
  }
  // Stays set until a wait() consumes it, so a request finished inside send() satisfies the next
  // wait without sleeping.
  if (p.signal != nullptr) p.signal->signalled_ = true;
}

EmulatedBus::Pending* EmulatedBus::pendingFor(const EmulatedSignal& signal) {
  for (Pending& p : pending_) {
    if (p.signal == &signal) return &p;
  }
  return nullptr;
}

void EmulatedBus::dropPending(std::uint64_t id) {
  std::erase_if(pending_, [id](const Pending& p) { return p.id == id; });
}

CommandRecord* EmulatedBus::record(std::uint64_t number) {
  // With 10 commands sent and 4 records kept, first is 6: number 7 is log_[1], number 5 is gone.
  // An emptied log gives first equal to commandsSent_, so every number yields null.
  const std::uint64_t first = commandsSent_ - log_.size();
  if (number < first || number >= commandsSent_) return nullptr;
  return &log_[static_cast<std::size_t>(number - first)];
}

void EmulatedBus::markAbandoned(const Pending& pending) {
  if (CommandRecord* entry = record(pending.number)) entry->abandoned = true;
}

void EmulatedBus::setLogCapacity(std::size_t records) {
  logCapacity_ = records;
  while (log_.size() > logCapacity_) log_.pop_front();
}

bool EmulatedBus::wait(EmulatedSignal& signal, std::uint32_t ms) {
  Pending* p = pendingFor(signal);
  if (CommandRecord* entry = p != nullptr ? record(p->number) : nullptr; entry && !entry->waitMs) entry->waitMs = ms;
  if (signal.signalled_) {
    signal.signalled_ = false;
    return true;
  }
  if (p == nullptr || p->reply.neverCompletes) {
    clock_.sleep(ms);
    return false;
  }
  const std::uint64_t id = p->id;
  const std::uint64_t now = clock_.nowMs();
  // An overdue reply counts as 0 instead of wrapping below zero. Due at 1050 and now 1020 leaves
  // 30: wait(20) sleeps 20 and fails with the request still pending, wait(30) delivers.
  const std::uint64_t remaining = p->dueMs > now ? p->dueMs - now : 0;
  if (remaining > ms) {
    clock_.sleep(ms);
    return false;
  }
  if (remaining > 0) clock_.sleep(static_cast<std::uint32_t>(remaining));
  // Look again: the request may have been given up while the clock ran.
  p = pendingFor(signal);
  // The id tells the same request from a newer one sent on this signal meanwhile. The lookup is
  // needed because erasing entries invalidates the old p.
  if (p == nullptr || p->id != id) return false;
  deliver(*p);
  dropPending(id);
  signal.signalled_ = false;
  return true;
}

// Called from the signal's destructor. Its pending entries must go too, as deliver() would write
// through their signal pointer.
void EmulatedBus::signalGone(EmulatedSignal& signal) {
  std::erase(signals_, &signal);
  for (std::size_t i = 0; i < pending_.size();) {
    if (pending_[i].signal == &signal) {
      // A run abandoned by an exception (a time limit hit inside a wait) is no protocol fault.
      if (std::uncaught_exceptions() == 0) {
        report("completion signal closed while its request still runs, without giving the request up");
      }
      markAbandoned(pending_[i]);
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Reports nothing, and does nothing when the request has no pending entry.
void EmulatedBus::abandon(scsi::ScsiRequest& request) {
  for (std::size_t i = 0; i < pending_.size();) {
    if (pending_[i].request == &request) {
      markAbandoned(pending_[i]);
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace emulator
