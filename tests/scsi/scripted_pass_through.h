#pragma once
// A pass-through for tests that plays one scripted reply per request and keeps what it was sent.
// A request that outlives its wait behaves like a careless driver: unless abandoned, its late
// completion writes into the record and the buffer it was given (the sanitizers catch a buffer that
// is gone). Contract breaches are counted, not thrown.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "scsi/pass_through.h"
#include "scsi/scsi_request.h"

namespace scsi::testing {

struct Reply {
  enum class When {
    BeforeReturn,  // ends inside send()
    DuringWait,    // ends `afterMs` into the wait (a time-out when the wait is shorter)
    Never,         // not before the wait gives up; deliverLate() ends it
  };
  When when = When::BeforeReturn;
  std::uint32_t afterMs = 10;
  std::uint8_t status = kStatusDone;
  std::uint8_t targetStatus = 0;
  std::uint8_t asc = 0;
  bool writeSense = true;           // a CHECK CONDITION fills the sense area
  std::vector<std::uint8_t> data;   // data in, copied on success
};

inline Reply done(std::vector<std::uint8_t> data = {}) {
  Reply r;
  r.data = std::move(data);
  return r;
}
inline Reply checkCondition(std::uint8_t asc) {
  Reply r;
  r.status = kStatusError;
  r.targetStatus = kTargetCheckCondition;
  r.asc = asc;
  return r;
}
inline Reply failed(std::uint8_t status) {
  Reply r;
  r.status = status;
  return r;
}
inline Reply afterWait(Reply r, std::uint32_t ms = 10) {
  r.when = Reply::When::DuringWait;
  r.afterMs = ms;
  return r;
}
inline Reply neverInTime(Reply r = done()) {
  r.when = Reply::When::Never;
  return r;
}

// What one send() saw, copied at submission.
struct Sent {
  std::uint8_t command = 0, adapter = 0, target = 0, lun = 0, flags = 0, senseLength = 0, cdbLength = 0;
  std::vector<std::uint8_t> cdb;    // the full 16 bytes of the record's CDB field
  std::uint8_t* buffer = nullptr;
  std::uint32_t length = 0;
  std::uint32_t timeoutMs = 0;
  std::vector<std::uint8_t> out;    // data out as sent
  bool signalSet = false;
  std::uint8_t senseByte12 = 0;     // the record's sense byte 12 as submitted
};

class ScriptedPassThrough : public PassThrough {
 public:
  explicit ScriptedPassThrough(platform::Clock& clock) : clock_(clock) {}

  void script(Reply r) { replies_.push_back(std::move(r)); }
  void setSupportInfo(std::uint32_t info) { info_ = info; }
  void failSignals(bool fail) { failSignals_ = fail; }

  const std::vector<Sent>& sent() const { return sent_; }
  int abandoned() const { return abandoned_; }
  int abandonedAfterSignalReleased() const { return abandonedLate_; }
  int signalsReleasedInFlight() const { return releasedInFlight_; }
  int liveSignals() const { return liveSignals_; }
  int lateWrites() const { return lateWrites_; }
  int waits() const { return waits_; }

  // Ends every request that never ended in time, as a driver answering late would.
  void deliverLate() {
    for (Pending& p : late_) {
      if (!p.abandoned) {
        ++lateWrites_;
        complete(*p.request, p.reply);
      }
    }
    late_.clear();
  }

  std::uint32_t supportInfo() override { return info_; }

  std::unique_ptr<CompletionSignal> createSignal() override {
    if (failSignals_) return nullptr;
    return std::make_unique<Signal>(*this);
  }

  void send(ScsiRequest& r) override {
    Sent s;
    s.command = r.command;
    s.adapter = r.adapter;
    s.target = r.target;
    s.lun = r.lun;
    s.flags = r.flags;
    s.senseLength = r.senseLength;
    s.cdbLength = r.cdbLength;
    s.cdb.assign(r.cdb, r.cdb + sizeof r.cdb);
    s.buffer = r.buffer;
    s.length = r.length;
    s.timeoutMs = r.timeoutMs;
    if ((r.flags & kFlagDataOut) != 0 && r.buffer != nullptr) s.out.assign(r.buffer, r.buffer + r.length);
    s.signalSet = r.signal != nullptr;
    s.senseByte12 = r.sense[kSenseAscByte];
    sent_.push_back(std::move(s));

    Reply reply = done();
    if (!replies_.empty()) {
      reply = std::move(replies_.front());
      replies_.pop_front();
    }
    r.status = kStatusPending;
    if (reply.when == Reply::When::BeforeReturn) {
      complete(r, reply);
      return;
    }
    current_ = Pending{&r, static_cast<Signal*>(r.signal), std::move(reply), false};
  }

  void abandon(ScsiRequest& r) override {
    ++abandoned_;
    if (liveSignals_ == 0) ++abandonedLate_;
    for (Pending& p : late_) {
      if (p.request == &r) p.abandoned = true;
    }
  }

 private:
  struct Signal;
  struct Pending {
    ScsiRequest* request = nullptr;
    Signal* signal = nullptr;
    Reply reply;
    bool abandoned = false;
  };

  struct Signal : CompletionSignal {
    explicit Signal(ScriptedPassThrough& p) : owner(p) { ++owner.liveSignals_; }
    ~Signal() override {
      --owner.liveSignals_;
      for (const Pending& p : owner.late_) {
        if (!p.abandoned) ++owner.releasedInFlight_;
      }
    }
    bool wait(std::uint32_t ms) override { return owner.waitCurrent(ms); }
    ScriptedPassThrough& owner;
  };

  bool waitCurrent(std::uint32_t ms) {
    ++waits_;
    if (!current_) return true;
    Pending p = std::move(*current_);
    current_.reset();
    if (p.reply.when == Reply::When::DuringWait && p.reply.afterMs <= ms) {
      clock_.sleep(p.reply.afterMs);
      complete(*p.request, p.reply);
      return true;
    }
    clock_.sleep(ms);
    late_.push_back(std::move(p));
    return false;
  }

  static void complete(ScsiRequest& r, const Reply& reply) {
    r.targetStatus = reply.targetStatus;
    if (reply.targetStatus == kTargetCheckCondition && reply.writeSense) {
      std::fill(std::begin(r.sense), std::end(r.sense), std::uint8_t{0});
      r.sense[0] = 0x70;
      r.sense[kSenseAscByte] = reply.asc;
    }
    r.received = 0;
    if (reply.status == kStatusDone && r.buffer != nullptr) {
      const std::size_t moved = std::min<std::size_t>(reply.data.size(), r.length);
      std::copy_n(reply.data.begin(), moved, r.buffer);
      r.received = static_cast<std::uint32_t>(moved);
    }
    r.status = reply.status;
  }

  platform::Clock& clock_;
  std::uint32_t info_ = 0x0104;
  bool failSignals_ = false;
  std::deque<Reply> replies_;
  std::vector<Sent> sent_;
  std::optional<Pending> current_;
  std::vector<Pending> late_;
  int abandoned_ = 0;
  int abandonedLate_ = 0;
  int releasedInFlight_ = 0;
  int liveSignals_ = 0;
  int lateWrites_ = 0;
  int waits_ = 0;
};

}  // namespace scsi::testing
