#pragma once
// A whole program run on the headless back end, in a scratch working directory of its own, with the
// transcript kept as parsed lines. Shared by the start-up and screen tests.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "run/services.h"
#include "image/synthetic_image.h"
#include "platform/headless/headless_platform.h"
#include "platform/transcript.h"
#include "res/catalogue.h"
#include "scsi/commands.h"
#include "scsi/pass_through.h"
#include "scsi/transport.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_user.h"
#include "tests/support/transcript_lines.h"

namespace startup_test {

using platform::Json;
namespace fs = std::filesystem;

// A bus with no device behind any address, emulated like the drives it lacks; its support answer, the
// reason it gives for an unusable one, and whether it takes synthetic images (as a real bus would not)
// are settable.
class EmptyBus : public scsi::PassThrough {
 public:
  std::uint32_t support = 0x0101;  // usable, one adapter
  std::string problem;
  bool takesSynthetic = true;
  std::uint32_t supportInfo() override;
  std::string supportProblem() override;
  bool takesSyntheticImages() const override;
  std::unique_ptr<scsi::CompletionSignal> createSignal() override;
  void send(scsi::ScsiRequest& r) override;
  void abandon(scsi::ScsiRequest&) override;
};

// The user, and the fresh working directory the process works in for the test's lifetime (each test
// runs in its own process).
using Script = test_support::ScriptedUser;
using test_support::ScratchDir;

void writeImage(const image::ImageSpec& recipe, const std::string& name = "CDRFIRM.BIN");

// The parsed transcript of one run.
using Transcript = test_support::TranscriptLines<Json>;

// One run of the program; set up the directory, the script and the bus, then run().
class ProgramRun {
 public:
  explicit ProgramRun(std::string locale = "0409");

  int run(scsi::PassThrough& bus);
  int run() { return run(emptyBus); }
  Transcript transcript() const;

  ScratchDir dir;
  Script script;
  platform::headless::HeadlessPlatform platform;
  res::Catalogue catalogue;
  EmptyBus emptyBus;

 private:
  std::ostringstream out_;
};

inline platform::UserInput command(int id, platform::Notify n = platform::Notify::Clicked) {
  return {platform::UserInput::Command, id, n};
}
inline platform::UserInput escape() { return {platform::UserInput::Escape, 0, platform::Notify::Clicked}; }
inline platform::UserInput closeBox() {
  return {platform::UserInput::CloseBox, 0, platform::Notify::Clicked};
}

// The services one screen needs, for tests that run a screen on its own.
class ScreenRig {
 public:
  explicit ScreenRig(std::string locale = "0409");
  Transcript transcript() const;

  Script script;
  platform::headless::HeadlessPlatform platform;
  res::Catalogue catalogue;
  EmptyBus bus;
  scsi::Transport transport;
  scsi::MainCommands mainCommands;
  scsi::TransferCommands transferCommands;
  run::Services services;

 private:
  std::ostringstream out_;
};

}  // namespace startup_test
