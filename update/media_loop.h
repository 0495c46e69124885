#pragma once
// The media loop shared by the Update command and the transfer screen: the drive must hold no disc
// and have its tray closed before anything is sent. Two states: A checks, B follows a removal request.
#include <cstdint>
#include <optional>
#include <string_view>

#include "scsi/commands.h"

namespace update {

// The pause after asking for the medium to be taken out, in both callers' loops.
inline constexpr std::uint32_t kRemovalPauseMs = 3000;
// How long a loop goes on meeting nothing but unexpected answers before it takes the drive for gone:
// a stuck mechanism or a failing drive never gives another, and nobody sees a box meanwhile.
inline constexpr std::uint64_t kUnexpectedAnswersForMs = 120000;
// What the program says then, on stderr and in the transcript.
inline constexpr std::string_view kUnexpectedAnswersDetail =
    "the drive gave no usable answer about its disc and tray for 2 minutes; it is taken for gone and "
    "nothing of the firmware was sent to it";

// What one caller's loop does at each point; the two callers differ in their command forms, in the
// owner of the message boxes and in what an unexpected answer costs.
class MediaChecks {
 public:
  virtual ~MediaChecks() = default;
  virtual int unitReady() = 0;             // TEST UNIT READY
  virtual int trayQuery() = 0;             // MECHANISM STATUS or the vendor status query
  // Each prompt returns false when the user closed its box (Esc or the close box) instead of OK, or
  // when the program is ending.
  virtual bool askToCloseTray() = 0;       // message 145/146
  virtual bool askToRemoveMedium() = 0;    // message 143/144, then kRemovalPauseMs (after OK only)
  virtual void unexpectedAnswer() = 0;     // pause (Update command) or busy cursor (transfer)
  // The last command was answered "no such device": the drive is gone and no answer will change.
  virtual bool driveGone() = 0;
  // The program is ending (a signal, the terminal gone, a quit at a box): every box answers OK from
  // then on, so only this ends the loop.
  virtual bool quitRequested() = 0;
  virtual std::uint64_t nowMs() = 0;
};

enum class MediaLoopEnd {
  NoMedium,   // the second TEST UNIT READY of state A reported medium not present
  DriveGone,  // the drive answered "no such device"; nothing more is sent to it
  Closed,     // the user closed a prompt's box, or the program is ending: the caller's cancel there
  Stuck,      // nothing but unexpected answers for kUnexpectedAnswersForMs: ended as a drive gone
};

// Runs until the drive holds no medium with its tray closed, is gone, the user closes a prompt, a quit
// is requested, or the drive gives nothing but unexpected answers for kUnexpectedAnswersForMs. Each
// pass either waits for the user or pauses.
inline MediaLoopEnd runMediaLoop(MediaChecks& m) {
  bool removalRequested = false;  // state B
  // A drive that is gone answers every command at once, so asking again would spin for ever.
  const auto ask = [&m](int (MediaChecks::*command)(), int& answer) {
    answer = (m.*command)();
    return !m.driveGone();
  };
  // Since when every pass has ended in an unexpected answer; none while a pass ends otherwise.
  std::optional<std::uint64_t> unexpectedSince;
  const auto unexpected = [&m, &unexpectedSince] {
    const std::uint64_t now = m.nowMs();
    if (!unexpectedSince) unexpectedSince = now;
    if (now - *unexpectedSince >= kUnexpectedAnswersForMs) return false;
    m.unexpectedAnswer();
    return true;
  };
  int ignored = 0;
  for (;;) {
    if (m.quitRequested()) return MediaLoopEnd::Closed;
    int tray = 0;
    if (!ask(&MediaChecks::unitReady, ignored) || !ask(&MediaChecks::unitReady, ignored) ||
        !ask(&MediaChecks::trayQuery, tray)) {
      return MediaLoopEnd::DriveGone;
    }
    if (tray == scsi::kAscTrayOpen) {
      unexpectedSince.reset();
      if (!m.askToCloseTray()) return MediaLoopEnd::Closed;
      continue;
    }
    if (tray != 0) {
      if (!unexpected()) return MediaLoopEnd::Stuck;
      continue;
    }
    if (removalRequested) {
      unexpectedSince.reset();
      removalRequested = false;
      continue;
    }
    int r = 0;
    if (!ask(&MediaChecks::unitReady, ignored) || !ask(&MediaChecks::unitReady, r)) {
      return MediaLoopEnd::DriveGone;
    }
    if (r == scsi::kAscMediumNotPresent) return MediaLoopEnd::NoMedium;
    if (r == 0) {
      unexpectedSince.reset();
      if (!m.askToRemoveMedium()) return MediaLoopEnd::Closed;
      removalRequested = true;
    } else if (!unexpected()) {
      return MediaLoopEnd::Stuck;
    }
  }
}

}  // namespace update
