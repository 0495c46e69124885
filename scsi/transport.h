#pragma once
// The transport: executes one command through the pass-through with a time-out and turns its
// outcome into a result value; the support check; the timed wait.
#include <cstdint>

#include "platform/desktop.h"
#include "scsi/pass_through.h"
#include "scsi/scsi_request.h"
#include "scsi/update_status.h"

namespace scsi {

// What a sense-code command returns when its request failed without CHECK CONDITION. The sense area
// then holds nothing fresh, so its byte 12 is not read. Every caller takes any value other than 0
// (ready, tray closed), 58 (no medium) and 68 (tray open) as "not ready yet, try again", which is the
// honest reading of a failure we know nothing about. FFh is a vendor-range code no drive of this
// family reports for these commands, and it survives being kept in a byte.
inline constexpr int kSenseNotReadyRetry = 0xFF;

enum class Direction : std::uint8_t { None, In, Out };

// Advances the transfer screen's progress bar by one step.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void step() = 0;
};

// How one execution ended, for the result forms and the transcript.
struct Execution {
  bool signalCreated = false;
  bool waited = false;    // step 5 waited on the signal
  bool timedOut = false;  // that wait ran out
  std::uint32_t waitedMs = 0;
  std::uint8_t requestStatus = kStatusPending;  // as the request ended (pending: given up, or never sent)
  // A data-in request that completed with fewer bytes than asked for. Its buffer holds zeros past what
  // arrived, so nothing may be read from it: the result forms judge it as completed with error.
  bool shortData = false;
};

// Everything a command hands to the transport for one execution.
struct CommandSpec {
  const std::uint8_t* cdb = nullptr;
  std::uint8_t cdbLength = 0;
  Direction direction = Direction::None;
  std::uint8_t* buffer = nullptr;
  std::uint32_t length = 0;
  std::uint32_t timeoutMs = 0;
  UpdateStatus* clearStatus = nullptr;  // transfer forms that clear UpdateStatus first
  ProgressSink* progress = nullptr;     // page write only
  int progressSteps = 0;                // steps after a wait (page write only)
};

class Transport {
 public:
  Transport(PassThrough& passThrough, platform::Desktop& desktop);

  // Usable layer: true. Otherwise shows "ASPI drive is not found." / "ASPI Check", requests the end.
  bool supportCheck();

  // Steps 1-7 of executing a command on (adapter, target, LUN 0) with record `r`.
  Execution execute(ScsiRequest& r, std::uint8_t adapter, std::uint8_t target, const CommandSpec& cmd);

  // Result forms (step 8).
  static int successFlag(const ScsiRequest& r, const Execution& e);
  // On failure writes the ASC (CHECK CONDITION) or `ownCode` to `status`; a missing signal writes
  // `noSignalCode` when it is not negative.
  static int successFlagWithStatus(const ScsiRequest& r, const Execution& e, UpdateStatus& status,
                                   int ownCode, int noSignalCode);
  static int senseCode(const ScsiRequest& r, const Execution& e);
  // The request status the result forms go by: a completed request whose data fell short counts as
  // completed with error.
  static std::uint8_t judgedStatus(const ScsiRequest& r, const Execution& e);

  // How the last execution of any command ended: the media loops tell a drive that is gone by it.
  const Execution& lastExecution() const { return last_; }

  // Pause with the busy cursor; always ends on the arrow.
  void timedWait(std::uint32_t ms);

  platform::Desktop& desktop() { return desktop_; }
  // The drive for this program alone, for the span of a download (see PassThrough::claim).
  ClaimResult claim(std::uint8_t adapter, std::uint8_t target) { return passThrough_.claim(adapter, target); }
  // Before each drive scan (see PassThrough::refreshDevices).
  void refreshDevices() { passThrough_.refreshDevices(); }
  // Whether a synthetic image may go to the drives (see PassThrough::takesSyntheticImages).
  bool takesSyntheticImages() const { return passThrough_.takesSyntheticImages(); }

 private:
  PassThrough& passThrough_;
  platform::Desktop& desktop_;
  Execution last_;
};

}  // namespace scsi
