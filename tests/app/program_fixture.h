#pragma once
// A whole program run on the headless back end, in a scratch working directory of its own, with the
// transcript kept as parsed lines. Shared by the start-up and screen tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/program.h"
#include "image/synthetic_image.h"
#include "platform/headless/headless_platform.h"
#include "platform/transcript.h"
#include "res/catalogue.h"
#include "scsi/pass_through.h"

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
  std::uint32_t supportInfo() override { return support; }
  std::string supportProblem() override { return problem; }
  bool takesSyntheticImages() const override { return takesSynthetic; }
  std::unique_ptr<scsi::CompletionSignal> createSignal() override { return std::make_unique<Done>(); }
  void send(scsi::ScsiRequest& r) override { r.status = scsi::kStatusNoDevice; }
  void abandon(scsi::ScsiRequest&) override {}

 private:
  struct Done : scsi::CompletionSignal {
    bool wait(std::uint32_t) override { return true; }
  };
};

// The queue of steps, plus actions on a screen's controls that a user makes before an input (picking
// a list entry): each runs once, the first time its screen waits for input.
class Script : public platform::headless::QueueScript {
 public:
  Script& act(std::string screen, std::function<void(platform::Dialog&)> action) {
    actions_.push_back({std::move(screen), std::move(action)});
    return *this;
  }
  std::optional<platform::UserInput> nextInput(platform::Dialog& dialog) override {
    if (!actions_.empty() && actions_.front().first == dialog.screen()) {
      auto action = std::move(actions_.front().second);
      actions_.pop_front();
      action(dialog);
    }
    return QueueScript::nextInput(dialog);
  }

 private:
  std::deque<std::pair<std::string, std::function<void(platform::Dialog&)>>> actions_;
};

// The process works in a fresh directory for the test's lifetime (each test runs in its own process).
class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (fs::temp_directory_path() / "updater-app-XXXXXX").string();
    path_ = mkdtemp(templ.data());
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  fs::path previous_;
};

inline void writeImage(const image::ImageSpec& recipe, const std::string& name = "CDRFIRM.BIN") {
  ASSERT_EQ(image::writeImageFile(name, image::buildImage(recipe), true), "");
}

// The parsed transcript of one run.
class Transcript {
 public:
  explicit Transcript(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines_.push_back(Json::parse(line));
  }
  const std::vector<Json>& lines() const { return lines_; }
  std::vector<Json> events(const std::string& ev) const {
    std::vector<Json> out;
    for (const Json& l : lines_)
      if (l["ev"] == ev) out.push_back(l);
    return out;
  }
  // Screens in the order they opened.
  std::vector<std::string> screensOpened() const {
    std::vector<std::string> out;
    for (const Json& l : events("screen"))
      if (l["action"] == "open") out.push_back(l["screen"]);
    return out;
  }
  const Json* lastOpen(const std::string& screen) const {
    const Json* found = nullptr;
    for (const Json& l : lines_)
      if (l["ev"] == "screen" && l["action"] == "open" && l["screen"] == screen) found = &l;
    return found;
  }

 private:
  std::vector<Json> lines_;
};

// One run of the program; set up the directory, the script and the bus, then run().
class ProgramRun {
 public:
  explicit ProgramRun(std::string locale = "0409")
      : platform(script, std::move(locale)), catalogue(res::Catalogue::builtIn()) {
    platform.setTranscript(platform::Transcript(out_, platform.clock()));
  }

  int run(scsi::PassThrough& bus) { return app::runProgram(platform, bus, catalogue); }
  int run() { return run(emptyBus); }
  Transcript transcript() const { return Transcript(out_.str()); }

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

}  // namespace startup_test

#include "run/services.h"
#include "scsi/commands.h"
#include "scsi/transport.h"

namespace startup_test {

// The services one screen needs, for tests that run a screen on its own.
class ScreenRig {
 public:
  explicit ScreenRig(std::string locale = "0409")
      : platform(script, std::move(locale)),
        catalogue(res::Catalogue::builtIn()),
        transport(bus, platform),
        mainCommands(transport),
        transferCommands(transport),
        services{platform, transport, mainCommands, transferCommands, catalogue} {
    platform.setTranscript(platform::Transcript(out_, platform.clock()));
  }
  Transcript transcript() const { return Transcript(out_.str()); }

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
