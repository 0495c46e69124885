#pragma once
// The scripted user of a scenario. Steps are taken in order. A step with an action waits for its
// screen (or any screen) to wait for input; a message-box step waits for a box whose text contains
// its text. Steps without an action (keys, drive changes, file replacements) are carried out as soon
// as the user next has control: when a screen waits for input or a message box is shown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "rehearsal/scenario.h"

namespace rehearsal {

// A step that cannot be carried out (it names a control the screen lacks, an entry that is not
// there): the run is abandoned like a stalled one.
struct StepRejected : platform::headless::ScriptStalled {
  using ScriptStalled::ScriptStalled;
};

// What the user touches besides the screens; the player wires these to the platform, bus and folder.
struct UserWorld {
  std::function<void(const platform::KeyState&)> setKeys;
  std::function<void(const DriveChange&)> changeDrive;
  std::function<void(const FileReplacement&)> replaceFile;
  std::function<void(std::uint32_t ms)> pause;  // the user takes this long
  std::function<void()> checkLimits;  // each time the user has control; throws when the run must end
};

class ScenarioScript : public platform::headless::UserScript {
 public:
  ScenarioScript(const Scenario& scenario, UserWorld world);

  std::optional<platform::UserInput> nextInput(platform::Dialog& dialog) override;
  void onMessageBox(platform::Dialog* owner, std::string_view caption, std::string_view text,
                    platform::Icon icon) override;
  std::string describeNext() const override;

  // Screens opening and closing, as the transcript reports them.
  void onScreen(const std::string& screen, bool open);

  // Why the script gave nothing to the screen that waited last ("" when it gave something).
  const std::string& refusal() const { return refusal_; }
  const std::string& lastScreen() const { return lastScreen_; }
  bool finished() const { return next_ >= steps_.size(); }
  std::size_t stepsTaken() const { return next_; }

 private:
  void carryOutPassiveSteps();
  void reach(std::size_t index);  // step `index` is reached: its triggers fire
  void applyBefore(const Step& step);
  void fire(Trigger::Kind kind, const std::string& what);
  platform::UserInput inputFor(const Step& step, platform::Dialog& dialog);
  int listControl(const Step& step, platform::Dialog& dialog, bool& isCombo);
  [[noreturn]] void reject(const Step& step, const std::string& why);

  const std::vector<Step>& steps_;
  std::vector<FileReplacement> replacements_;
  std::vector<int> counts_;  // occurrences seen per replacement
  std::vector<bool> done_;   // replacements carried out
  UserWorld world_;
  platform::KeyState keys_;
  std::size_t next_ = 0;
  std::size_t reached_ = 0;  // steps whose triggers have fired
  std::string refusal_;
  std::string lastScreen_;
};

}  // namespace rehearsal
