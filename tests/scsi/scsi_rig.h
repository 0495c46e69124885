/*
 * Puts the transport and command classes on top of a scripted bus in virtual time, so a test can
 * issue drive commands and inspect what the user would have met. Commands enter through the
 * command members, pass the transport and end at the bus, which shares the platform's clock.
 * Message boxes are answered Ok at once and kept, cursor changes are kept and passed on, and
 * platform events go to an in-memory transcript that can be read back by kind.
 */
#pragma once
// One program's drive layer over the scripted pass-through, on the headless platform (virtual time).
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/headless/headless_platform.h"
#include "scsi/commands.h"
#include "scsi/transport.h"
#include "tests/scsi/scripted_pass_through.h"
#include "tests/support/transcript_lines.h"

namespace scsi::testing {

// Remembers message boxes and cursor changes besides what the headless platform does with them.
struct MessageBoxSeen {
  std::string caption, text;
  platform::Icon icon;
};

class RecordingScript : public platform::headless::UserScript {
 public:
  std::optional<platform::UserInput> nextInput(platform::Dialog&) override { return std::nullopt; }
  platform::BoxAnswer onMessageBox(platform::Dialog*, std::string_view caption, std::string_view text,
                                   platform::Icon icon) override {
    boxes.push_back({std::string(caption), std::string(text), icon});
    return platform::BoxAnswer::Ok;
  }
  std::vector<MessageBoxSeen> boxes;
};

class RecordingPlatform : public platform::headless::HeadlessPlatform {
 public:
  explicit RecordingPlatform(platform::headless::UserScript& script) : HeadlessPlatform(script) {}
  void setCursor(platform::CursorShape shape) override {
    cursors.push_back(shape);
    HeadlessPlatform::setCursor(shape);
  }
  std::vector<platform::CursorShape> cursors;
};

struct CountingProgress : ProgressSink {
  void step() override { ++steps; }
  int steps = 0;
};

struct Rig {
  // Member order is construction order: the platform needs the script, the bus the platform's
  // clock, and the transport both, so moving one up would hand out a reference to an unbuilt
  // object.
  RecordingScript script;
  RecordingPlatform platform{script};
  ScriptedPassThrough bus{platform.clock()};
  Transport transport{bus, platform};
  MainCommands main{transport};
  TransferCommands transfer{transport};
  UpdateStatus status;
  CountingProgress progress;
  std::ostringstream transcript;

  Rig() { platform.setTranscript(platform::Transcript(transcript, platform.clock())); }
  std::uint64_t now() { return platform.virtualClock().nowMs(); }

  // The transcript's lines of one event kind, parsed.
  std::vector<platform::Json> lines(const std::string& ev) const {
    return test_support::TranscriptLines<platform::Json>(transcript.str()).events(ev);
  }
};

inline std::string hex(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Ends at the shorter of the two lengths: asking for 4 bytes of {0x0A, 0xFF} gives "0A FF".
  for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
    if (i != 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace scsi::testing
