// Executing one command through the pass-through, the result forms, the support check and the
// timed wait.
#include "scsi/transport.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "res/catalogue.h"

namespace scsi {
namespace {

constexpr std::uint8_t kSupportUsable = 1;
// What an unusable layer means on Linux when the back end does not say: the SCSI generic driver, the
// only real back end, is not loaded.
constexpr std::string_view kNoGenericDriver =
    "the SCSI generic driver is not loaded (no /sys/class/scsi_generic); load it with: sudo modprobe sg";

std::uint8_t flagsFor(Direction direction) {
  switch (direction) {
    case Direction::In:
      return kFlagNotify | kFlagDataIn;
    case Direction::Out:
      return kFlagNotify | kFlagDataOut;
    case Direction::None:
      break;
  }
  return kFlagNotify;
}

const char* directionName(Direction direction) {
  switch (direction) {
    case Direction::In:
      return "in";
    case Direction::Out:
      return "out";
    case Direction::None:
      break;
  }
  return "none";
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text.push_back(' ');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

std::uint32_t byteSum(const std::uint8_t* bytes, std::uint32_t count) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

void addCommand(platform::TranscriptLine& line, std::uint8_t adapter, std::uint8_t target, const CommandSpec& cmd) {
  line.add("adapter", adapter).add("target", target).add("cdb", hexBytes(cmd.cdb, cmd.cdbLength));
  line.add("dir", directionName(cmd.direction)).add("length", cmd.length).add("timeout", cmd.timeoutMs);
}

void logNoSignal(platform::Transcript& transcript, std::uint8_t adapter, std::uint8_t target,
                 const CommandSpec& cmd) {
  if (!transcript.enabled()) return;
  auto line = transcript.line("cdb");
  addCommand(line, adapter, target, cmd);
  line.add("status", nullptr).add("signal", false);
}

void logOutcome(platform::Transcript& transcript, const ScsiRequest& r, const CommandSpec& cmd,
                const Execution& e) {
  if (!transcript.enabled()) return;
  auto line = transcript.line("cdb");
  addCommand(line, r.adapter, r.target, cmd);
  line.add("status", r.status).add("target_status", r.targetStatus);
  // A request still pending was given up: its sense area holds an earlier answer, not this one's.
  if (r.status != kStatusPending && r.targetStatus == kTargetCheckCondition) {
    line.add("asc", r.sense[kSenseAscByte]);
  } else {
    line.add("asc", nullptr);
  }
  line.add("waited", e.waitedMs);
  const bool hasData = cmd.buffer != nullptr && cmd.length != 0;
  if (cmd.direction == Direction::Out) {
    line.add("out_sum", hasData ? byteSum(cmd.buffer, cmd.length) : 0u);
  } else if (cmd.direction == Direction::In && !e.timedOut && r.status == kStatusDone) {
    // Only what the drive sent: the rest of the buffer is the zeros it was cleared to.
    line.add("in", hasData ? hexBytes(cmd.buffer, std::min(r.received, cmd.length)) : std::string());
  }
}

}  // namespace

Transport::Transport(PassThrough& passThrough, platform::Desktop& desktop)
    : passThrough_(passThrough), desktop_(desktop) {}

bool Transport::supportCheck() {
  const std::uint32_t info = passThrough_.supportInfo();
  if (((info >> 8) & 0xFFu) == kSupportUsable) return true;
  std::string why = passThrough_.supportProblem();
  if (why.empty()) why = kNoGenericDriver;
  desktop_.messageBox(nullptr, res::fixed::kAspiCaption, res::fixed::kAspiNotFound, platform::Icon::Exclamation,
                       why);
  desktop_.setOutcome(platform::Outcome::CheckStopped);
  desktop_.requestQuit(0);
  return false;
}

Execution Transport::execute(ScsiRequest& r, std::uint8_t adapter, std::uint8_t target,
                             const CommandSpec& cmd) {
  if (cmd.clearStatus != nullptr) cmd.clearStatus->set(0);

  last_ = Execution{};
  Execution e;
  std::unique_ptr<CompletionSignal> signal = passThrough_.createSignal();
  if (!signal) {
    logNoSignal(desktop_.transcript(), adapter, target, cmd);
    return e;
  }
  e.signalCreated = true;

  // The logical unit is never set: it stays 0. Outcome fields and the sense area keep what the last
  // execution left; the pass-through writes them when this request ends.
  r.command = kCommandExecute;
  r.adapter = adapter;
  r.target = target;
  r.flags = flagsFor(cmd.direction);
  r.buffer = cmd.buffer;
  r.length = cmd.length;
  r.senseLength = kSenseLength;
  r.cdbLength = cmd.cdbLength;
  std::copy_n(cmd.cdb, std::min<std::size_t>(cmd.cdbLength, sizeof r.cdb), r.cdb);
  r.signal = signal.get();
  r.timeoutMs = cmd.timeoutMs;
  r.received = 0;
  r.status = kStatusPending;
  // Cleared first, so that a short or failed transfer can never pass off an earlier command's bytes
  // (another drive's identity or revision) as this one's.
  const bool dataIn = cmd.direction == Direction::In && cmd.buffer != nullptr && cmd.length != 0;
  if (dataIn) std::fill_n(cmd.buffer, cmd.length, std::uint8_t{0});

  passThrough_.send(r);

  if (r.status == kStatusPending) {
    platform::Clock& clock = desktop_.clock();
    const std::uint64_t start = clock.nowMs();
    e.waited = true;
    e.timedOut = !signal->wait(cmd.timeoutMs);
    e.waitedMs = static_cast<std::uint32_t>(clock.nowMs() - start);
    // Given up, not cancelled: the pass-through must let go of the record, its buffer and the
    // signal before the signal is released and the caller reuses the buffer.
    if (e.timedOut) passThrough_.abandon(r);
  }

  e.requestStatus = e.timedOut ? kStatusPending : r.status;
  e.shortData = dataIn && e.requestStatus == kStatusDone && r.received < cmd.length;
  logOutcome(desktop_.transcript(), r, cmd, e);

  if (e.waited && cmd.progress != nullptr) {
    for (int i = 0; i < cmd.progressSteps; ++i) cmd.progress->step();
  }

  r.signal = nullptr;
  signal.reset();
  last_ = e;
  return e;
}

std::uint8_t Transport::judgedStatus(const ScsiRequest& r, const Execution& e) {
  return e.shortData ? kStatusError : r.status;
}

int Transport::successFlag(const ScsiRequest& r, const Execution& e) {
  return e.signalCreated && !e.timedOut && judgedStatus(r, e) == kStatusDone ? 1 : 0;
}

int Transport::successFlagWithStatus(const ScsiRequest& r, const Execution& e, UpdateStatus& status,
                                     int ownCode, int noSignalCode) {
  if (!e.signalCreated) {
    if (noSignalCode >= 0) status.set(static_cast<std::uint8_t>(noSignalCode));
    return 0;
  }
  if (successFlag(r, e) == 1) return 1;
  // After a time-out the target status is whatever an earlier execution left: not this request's.
  if (!e.timedOut && r.targetStatus == kTargetCheckCondition) {
    status.set(r.sense[kSenseAscByte]);
  } else {
    status.set(static_cast<std::uint8_t>(ownCode));
  }
  return 0;
}

int Transport::senseCode(const ScsiRequest& r, const Execution& e) {
  if (!e.signalCreated || e.timedOut) return 0;
  if (e.shortData) return kSenseNotReadyRetry;  // an answer cut short says nothing: ask again
  if (r.status == kStatusDone) return 0;
  if (r.targetStatus == kTargetCheckCondition) return r.sense[kSenseAscByte];
  return kSenseNotReadyRetry;
}

void Transport::timedWait(std::uint32_t ms) {
  desktop_.setCursor(platform::CursorShape::Busy);
  if (std::unique_ptr<platform::WaitEvent> event = desktop_.createEvent()) event->wait(ms);
  desktop_.setCursor(platform::CursorShape::Arrow);
}

}  // namespace scsi
