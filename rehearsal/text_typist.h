#pragma once
// The scenario's user at a terminal: every step is typed as the keys a user would press at the
// prompt (the choice's letter or number and Enter, Esc, Ctrl+D, +s/-s for held keys) into the master
// side of a pseudo-terminal, for the terminal back end to read from the other side.
#include <string>

#include "platform/text/text_platform.h"
#include "rehearsal/scenario_script.h"

namespace rehearsal {

class ScenarioTypist : public platform::text::Typist {
 public:
  ScenarioTypist(ScenarioScript& script, int masterFd) : script_(script), master_(masterFd) {}

  // The scenario holds these keys from now on; they are typed with the next line the user types at
  // a prompt that takes input.
  void holdKeys(const platform::KeyState& keys) { wanted_ = keys; }

  int turn(platform::Dialog& dialog) override;
  int answer(platform::Dialog* owner, std::string_view caption, std::string_view text,
             platform::Icon icon) override;
  std::string describeNext() const override { return script_.describeNext(); }
  // Changes tied to this read (or to a virtual time passed) are carried out; the keys the scenario
  // holds then count at once, as they would in the windows, and are typed at the next prompt.
  platform::KeyState keysAtRead(const platform::KeyState& held) override;

 private:
  void type(const std::string& keys);

  ScenarioScript& script_;
  int master_;
  platform::KeyState wanted_;  // what the scenario holds
  platform::KeyState typed_;   // what has been typed so far
};

}  // namespace rehearsal
