#pragma once
// A screen for the platform tests: records what reaches its handlers and lets a test script them.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dialog.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/headless_window.h"
#include "tests/support/transcript_lines.h"

namespace platform::testing {

class ProbeDialog : public Dialog {
 public:
  ProbeDialog(Platform& platform, int layoutId, std::string screen) : Dialog(platform, layoutId, std::move(screen)) {}

  std::function<bool(ProbeDialog&)> init;
  std::function<void(ProbeDialog&)> ok;  // default: ends the screen with 1
  // Default: a command ends the screen with the command id as its result.
  std::function<void(ProbeDialog&, int, Notify)> command = [](ProbeDialog& d, int id, Notify) { d.endDialog(id); };
  std::function<void(ProbeDialog&, int)> timer;
  std::vector<std::string> calls;

  headless::HeadlessWindow& headless() { return dynamic_cast<headless::HeadlessWindow&>(*window()); }

 protected:
  bool initDialogEvent() override { return init ? init(*this) : true; }
  void okEvent() override {
    calls.push_back("ok");
    if (ok)
      ok(*this);
    else
      Dialog::okEvent();
  }
  void cancelEvent() override {
    calls.push_back("cancel");
    Dialog::cancelEvent();
  }
  void commandEvent(int id, Notify notify) override {
    calls.push_back("command " + std::to_string(id));
    if (command) command(*this, id, notify);
  }
  void timerEvent(int id) override {
    calls.push_back("timer " + std::to_string(id));
    if (timer) timer(*this, id);
  }
  void sysCommandEvent(unsigned id) override {
    calls.push_back("sys " + std::to_string(id));
    endDialog(static_cast<int>(id));
  }
};

// A headless platform with a script and a transcript kept in memory.
struct Rig {
  headless::QueueScript script;
  headless::HeadlessPlatform platform{script};
  std::ostringstream out;

  Rig() { platform.setTranscript(Transcript(out, platform.clock())); }

  std::vector<Json> lines() const { return test_support::parseLines<Json>(out.str()); }
  std::vector<Json> lines(const std::string& ev) const {
    return test_support::TranscriptLines<Json>(out.str()).events(ev);
  }
};

}  // namespace platform::testing
