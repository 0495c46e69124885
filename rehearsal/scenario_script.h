#pragma once
// The scripted user of a scenario. Steps are taken in order. A step with an action waits for its
// screen (or any screen) to wait for input; a message-box step waits for a box whose text contains
// its text. Steps without an action (keys, drive changes, file replacements) are carried out as soon
// as the user next has control: when a screen waits for input or a message box is shown. Changes and
// file replacements tied to a moment (a step reached, a screen, a message box, the nth keyboard read,
// the nth command, a virtual time) are carried out at that moment.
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
  std::function<std::uint64_t()> now;  // the run's clock, for changes tied to a virtual time
};

class ScenarioScript : public platform::headless::UserScript {
 public:
  ScenarioScript(const Scenario& scenario, UserWorld world);

  std::optional<platform::UserInput> nextInput(platform::Dialog& dialog) override;
  platform::BoxAnswer onMessageBox(platform::Dialog* owner, std::string_view caption, std::string_view text,
                    platform::Icon icon) override;
  void onKeyboardRead() override;
  std::string describeNext() const override;

  // Screens opening and closing, as the transcript reports them.
  void onScreen(const std::string& screen, bool open);
  // A command is about to reach the drives.
  void onCommand();
  // Carries out the changes whose virtual time has come.
  void catchUpTime();
  // The virtual times changes are tied to, for a clock that can wake the script at each.
  std::vector<std::uint64_t> wakeUpTimes() const;

  // Why the script gave nothing to the screen that waited last ("" when it gave something).
  const std::string& refusal() const { return refusal_; }
  const std::string& lastScreen() const { return lastScreen_; }
  bool finished() const { return next_ >= steps_.size(); }
  std::size_t stepsTaken() const { return next_; }

 private:
  void carryOutPassiveSteps();
  void reach(std::size_t index);  // step `index` is reached: its triggers fire
  void apply(const HeldKeys& keys, const std::vector<DriveChange>& drives, const std::vector<FileReplacement>& files);
  void applyBefore(const Step& step);
  void carryOut(std::size_t change);
  void fire(Trigger::Kind kind, const std::string& what);
  void fireCount(Trigger::Kind kind, std::uint64_t count);
  platform::UserInput inputFor(const Step& step, platform::Dialog& dialog);
  int listControl(const Step& step, platform::Dialog& dialog, bool& isCombo);
  [[noreturn]] void reject(const Step& step, const std::string& why);

  const std::vector<Step>& steps_;
  std::vector<Change> changes_;  // the file replacements first, then the changes, as listed
  std::vector<int> counts_;  // occurrences seen per change
  std::vector<bool> done_;   // changes carried out
  UserWorld world_;
  std::uint64_t keyboardReads_ = 0;
  std::uint64_t commands_ = 0;
  platform::KeyState keys_;
  std::size_t next_ = 0;
  std::size_t reached_ = 0;  // steps whose triggers have fired
  std::string refusal_;
  std::string lastScreen_;
};

}  // namespace rehearsal
