/*
 * Plays a scenario's steps as the user of the dialogs and carries out its triggered changes of
 * keys, drives and files. nextInput() and onMessageBox() take steps from one list in order through
 * next_; before looking at the next step, both catch up with the clock and run the steps that have
 * no action. The other callbacks report screens, keyboard reads and commands, and a change runs
 * once, when its trigger is met. Effects go out through apply() and the functions in world_. A
 * step that does not fit the screen is refused, with the reason in refusal_.
 */
#include "rehearsal/scenario_script.h"

#include <algorithm>

#include "res/layouts.h"

namespace rehearsal {

using platform::Notify;
using platform::UserInput;

namespace {

bool isPassive(const Step& s) { return s.action == Step::Action::None; }

std::string describe(const Step& s) {
  // Quotes tell a text from a position: the entry "3" is shown with them, the position 3 without.
  auto entry = [&] { return s.entryText.empty() ? std::to_string(s.index) : "\"" + s.entryText + "\""; };
  std::string what;
  switch (s.action) {
    case Step::Action::None: what = "keys or drive changes"; break;
    case Step::Action::Click: what = "click " + std::to_string(s.control); break;
    case Step::Action::Select: what = "select " + entry(); break;
    case Step::Action::DoubleClick: what = "double click " + (s.index < 0 && s.entryText.empty() ? "the selection" : entry()); break;
    case Step::Action::FocusLoss: what = "focus loss"; break;
    case Step::Action::CloseUp: what = "close up"; break;
    case Step::Action::Enter: what = "Enter"; break;
    case Step::Action::Escape: what = "Escape"; break;
    case Step::Action::CloseBox: what = "the close box"; break;
    case Step::Action::SystemMenu: what = "system command " + std::to_string(s.commandId); break;
    case Step::Action::MessageBox: return "step " + s.path + " waits for the message box \"" + s.text + "\"";
  }
  return "step " + s.path + ": " + what + (s.screen.empty() ? std::string() : " on screen " + s.screen);
}

const res::ControlSpec* findControl(const res::LayoutSpec& layout, int id) {
  for (const auto& c : layout.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace

// Turns the replacements into changes that hold just a file, so that one mechanism serves both.
// They are placed first and the searches go by index, so at the same moment a replacement precedes
// a listed change.
ScenarioScript::ScenarioScript(const Scenario& scenario, UserWorld world) : steps_(scenario.steps), world_(std::move(world)) {
  for (const auto& r : scenario.replacements) changes_.push_back(Change{r.when, {}, {}, {r}});
  changes_.insert(changes_.end(), scenario.changes.begin(), scenario.changes.end());
  // counts_ and done_ run parallel to changes_ by index, so they are sized once the list is
  // complete.
  counts_.assign(changes_.size(), 0);
  done_.assign(changes_.size(), false);
}

void ScenarioScript::carryOut(std::size_t change) {
  // Marked first: what the change does may itself be a moment another change waits for.
  done_[change] = true;
  const Change& c = changes_[change];
  apply(c.keys, c.drives, c.files);
}

// Passes through the positions up to index and carries out the changes waiting for them; a
// position already passed is not visited again. The bound lets reached_ equal the number of steps,
// so with 2 steps a trigger for step 2 happens after the last one.
void ScenarioScript::reach(std::size_t index) {
  while (reached_ <= index && reached_ <= steps_.size()) {
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      const Trigger& when = changes_[i].when;
      if (!done_[i] && when.kind == Trigger::Kind::Step && static_cast<std::size_t>(when.step) == reached_) carryOut(i);
    }
    ++reached_;
  }
}

void ScenarioScript::fire(Trigger::Kind kind, const std::string& what) {
  for (std::size_t i = 0; i < changes_.size(); ++i) {
    const Trigger& when = changes_[i].when;
    if (done_[i] || when.kind != kind) continue;
    const bool match = kind == Trigger::Kind::MessageBox ? what.find(when.text) != std::string::npos
                                                          : what == when.screen;
    // The count rises only on a match, since && skips the increment otherwise. With an occurrence
    // of 2 the first match merely counts and the second carries the change out.
    if (match && ++counts_[i] == when.occurrence) carryOut(i);
  }
}

// Compares for equality, so the callers must report each number in turn; a number left out would
// leave its change undone.
void ScenarioScript::fireCount(Trigger::Kind kind, std::uint64_t count) {
  for (std::size_t i = 0; i < changes_.size(); ++i) {
    if (!done_[i] && changes_[i].when.kind == kind && changes_[i].when.at == count) carryOut(i);
  }
}

void ScenarioScript::onScreen(const std::string& screen, bool open) {
  fire(open ? Trigger::Kind::ScreenOpen : Trigger::Kind::ScreenClose, screen);
}

// The clock comes first, so changes already due by time are in place before those waiting for this
// read. onCommand() keeps the same order.
void ScenarioScript::onKeyboardRead() {
  catchUpTime();
  fireCount(Trigger::Kind::KeyboardRead, ++keyboardReads_);
}

void ScenarioScript::onCommand() {
  catchUpTime();
  fireCount(Trigger::Kind::Command, ++commands_);
}

// The time is read once, so what a change does cannot pull later ones into this round. The list is
// searched afresh after each change: at time 60, changes due at 50 and 20 run as 20, then 50.
// Without a clock, time triggers do not happen.
void ScenarioScript::catchUpTime() {
  if (!world_.now) return;
  const std::uint64_t now = world_.now();
  for (;;) {
    // The earliest change that is due, the first listed of those at the same time.
    std::size_t next = changes_.size();
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      const Trigger& when = changes_[i].when;
      if (done_[i] || when.kind != Trigger::Kind::Time || when.at > now) continue;
      if (next == changes_.size() || when.at < changes_[next].when.at) next = i;
    }
    if (next == changes_.size()) return;
    carryOut(next);
  }
}

std::vector<std::uint64_t> ScenarioScript::wakeUpTimes() const {
  std::vector<std::uint64_t> times;
  for (const auto& c : changes_) {
    if (c.when.kind == Trigger::Kind::Time) times.push_back(c.when.at);
  }
  return times;
}

// Keys that are not given keep their state in keys_, and setKeys() gets the full set, called just
// when something was given. Keys go first, then drives, then files.
void ScenarioScript::apply(const HeldKeys& keys, const std::vector<DriveChange>& drives,
                           const std::vector<FileReplacement>& files) {
  if (keys.shift || keys.ctrl || keys.alt) {
    if (keys.shift) keys_.shift = *keys.shift;
    if (keys.ctrl) keys_.ctrl = *keys.ctrl;
    if (keys.alt) keys_.alt = *keys.alt;
    world_.setKeys(keys_);
  }
  for (const auto& change : drives) world_.changeDrive(change);
  for (const auto& file : files) world_.replaceFile(file);
}

void ScenarioScript::applyBefore(const Step& step) { apply(step.keys, step.drives, step.files); }

void ScenarioScript::carryOutPassiveSteps() {
  for (;;) {
    // Called before the end of the list is tested, so changes waiting for the moment after the
    // last step still happen.
    reach(next_);
    if (next_ >= steps_.size() || !isPassive(steps_[next_])) return;
    applyBefore(steps_[next_]);
    ++next_;
  }
}

// Returning nothing means a refusal: refusal_ holds the reason and next_ stays on the step that
// did not fit. The text uses "; " to part the screen from the expectation, and describeNext() cuts
// there.
std::optional<UserInput> ScenarioScript::nextInput(platform::Dialog& dialog) {
  lastScreen_ = dialog.screen();
  if (world_.checkLimits) world_.checkLimits();
  catchUpTime();
  carryOutPassiveSteps();
  const std::string waiting = "screen " + dialog.screen() + " waits for input; ";
  if (next_ >= steps_.size()) {
    refusal_ = waiting + "the script has no more steps";
    return std::nullopt;
  }
  const Step& step = steps_[next_];
  if (step.action == Step::Action::MessageBox) {
    refusal_ = waiting + "the next " + describe(step);
    return std::nullopt;
  }
  if (!step.screen.empty() && step.screen != dialog.screen()) {
    refusal_ = waiting + "the next " + describe(step);
    return std::nullopt;
  }
  refusal_.clear();
  // The step's changes come before inputFor(), so its checks of controls and list entries see the
  // state after them. If it rejects the step, they have already been made.
  applyBefore(step);
  UserInput input = inputFor(step, dialog);
  ++next_;
  return input;
}

// A box that the next step does not describe is answered with Ok and the step stays in place, so
// unlike nextInput() this refuses nothing. The text of a step need only occur somewhere in the
// box.
platform::BoxAnswer ScenarioScript::onMessageBox(platform::Dialog*, std::string_view, std::string_view text,
                                                 platform::Icon) {
  if (world_.checkLimits) world_.checkLimits();
  catchUpTime();
  const std::string shown(text);
  fire(Trigger::Kind::MessageBox, shown);
  carryOutPassiveSteps();
  if (next_ >= steps_.size()) return platform::BoxAnswer::Ok;
  const Step& step = steps_[next_];
  if (step.action != Step::Action::MessageBox || shown.find(step.text) == std::string::npos) {
    return platform::BoxAnswer::Ok;
  }
  applyBefore(step);
  if (step.answerAfterMs) world_.pause(step.answerAfterMs);
  ++next_;
  return step.boxAnswer;
}

std::string ScenarioScript::describeNext() const {
  if (!refusal_.empty()) {
    // The platform names the screen itself; say only what the script expected.
    const auto semicolon = refusal_.find("; ");
    return semicolon == std::string::npos ? refusal_ : refusal_.substr(semicolon + 2);
  }
  if (next_ >= steps_.size()) return "the script has no more steps";
  return "the next " + describe(steps_[next_]);
}

// Does not return, and its callers rely on that: they go on to use pointers and indexes it has
// just ruled out.
void ScenarioScript::reject(const Step& step, const std::string& why) {
  refusal_ = "screen " + lastScreen_ + " waits for input; " + describe(step) + ": " + why;
  throw StepRejected(refusal_);
}

int ScenarioScript::listControl(const Step& step, platform::Dialog& dialog, bool& isCombo) {
  const res::LayoutSpec& layout = res::layout(dialog.layoutId());
  const res::ControlSpec* found = nullptr;
  // Control 0 stands for no id; the screen must then have exactly one list.
  if (step.control) {
    found = findControl(layout, step.control);
    if (!found) reject(step, "screen " + dialog.screen() + " has no control " + std::to_string(step.control));
    if (found->kind != res::ControlKind::ListBox && found->kind != res::ControlKind::DropDownList) {
      reject(step, "control " + std::to_string(step.control) + " is not a list");
    }
  } else {
    for (const auto& c : layout.controls) {
      if (c.kind == res::ControlKind::ListBox || c.kind == res::ControlKind::DropDownList) {
        if (found) reject(step, "screen " + dialog.screen() + " has more than one list: give \"id\"");
        found = &c;
      }
    }
    if (!found) reject(step, "screen " + dialog.screen() + " has no list");
  }
  isCombo = found->kind == res::ControlKind::DropDownList;
  return found->id;
}

UserInput ScenarioScript::inputFor(const Step& step, platform::Dialog& dialog) {
  const res::LayoutSpec& layout = res::layout(dialog.layoutId());
  switch (step.action) {
    case Step::Action::Click: {
      const res::ControlSpec* c = findControl(layout, step.control);
      if (!c) reject(step, "screen " + dialog.screen() + " has no control " + std::to_string(step.control));
      if (c->kind != res::ControlKind::Button) {
        reject(step, "control " + std::to_string(step.control) + " is not a push button");
      }
      if (dialog.window() && !dialog.window()->isVisible(step.control)) {
        reject(step, "control " + std::to_string(step.control) + " is hidden");
      }
      return {UserInput::Command, step.control, Notify::Clicked};
    }
    case Step::Action::Select:
    case Step::Action::DoubleClick: {
      bool combo = false;
      const int id = listControl(step, dialog, combo);
      std::vector<std::string> entries;
      if (combo) {
        for (int i = 0; i < dialog.comboCount(id); ++i) entries.push_back(dialog.window()->comboItem(id, i));
      } else {
        entries = dialog.listEntries(id);
      }
      // A text overrides the position and must equal an entry in full; the first such entry is
      // taken.
      int index = step.index;
      if (!step.entryText.empty()) {
        auto it = std::find(entries.begin(), entries.end(), step.entryText);
        if (it == entries.end()) reject(step, "list " + std::to_string(id) + " has no entry \"" + step.entryText + "\"");
        index = static_cast<int>(it - entries.begin());
      }
      if (index >= static_cast<int>(entries.size())) {
        reject(step, "list " + std::to_string(id) + " has " + std::to_string(entries.size()) + " entries");
      }
      // The selection is made before the notification is returned, so the code that handles it
      // finds the new entry.
      if (index >= 0) {
        if (combo) dialog.comboSelect(id, index);
        else dialog.listSelect(id, index);
      }
      return {UserInput::Command, id, step.action == Step::Action::Select ? Notify::SelChange : Notify::DblClick};
    }
    case Step::Action::FocusLoss:
    case Step::Action::CloseUp: {
      bool combo = false;
      const int id = listControl(step, dialog, combo);
      return {UserInput::Command, id, step.action == Step::Action::FocusLoss ? Notify::KillFocus : Notify::CloseUp};
    }
    case Step::Action::Enter:
      return {UserInput::Enter, 0, Notify::Clicked};
    case Step::Action::Escape:
      return {UserInput::Escape, 0, Notify::Clicked};
    case Step::Action::CloseBox:
      if (!(layout.style & res::kTitleBar)) reject(step, "screen " + dialog.screen() + " has no close box");
      return {UserInput::CloseBox, 0, Notify::Clicked};
    case Step::Action::SystemMenu:
      if (!dialog.hasSystemMenu()) reject(step, "screen " + dialog.screen() + " has no system menu");
      return {UserInput::SystemCommand, static_cast<int>(step.commandId), Notify::Clicked};
    case Step::Action::None:
    case Step::Action::MessageBox:
      break;
  }
  // Reached by the two kinds that nextInput() does not pass on; since reject() throws, no value is
  // needed here.
  reject(step, "nothing to give to the screen");
}

}  // namespace rehearsal
