#include "platform/dialog.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace platform {

namespace {

std::string idText(int id) { return std::to_string(id); }

// Decides which controls may get the initial focus in doModal. Focus is set by id, so a control
// without one cannot qualify.
bool isTabStop(const res::ControlSpec& c) {
  if (c.id == res::kNoId || (c.style & res::kNoTabStop)) return false;
  switch (c.kind) {
    case res::ControlKind::Button:
    case res::ControlKind::Edit:
    case res::ControlKind::ListBox:
    case res::ControlKind::DropDownList:
      return true;
    default:
      return false;
  }
}

// Gives listEntries something lasting to return by reference when an id has no entries.
const std::vector<std::string> kNoEntries;

}  // namespace

// Keeps the address of the layout, not a copy, so the layout must outlive the dialog.
Dialog::Dialog(Platform& platform, int layoutId, std::string screen)
    : platform_(platform), layoutId_(layoutId), screen_(std::move(screen)), layout_(&res::layout(layoutId)) {}

Dialog::~Dialog() = default;

// Searches the layout, not the window, so it works before doModal too. Null means the layout has
// no such control, which handleInput uses to tell a bare command id from a real control.
const res::ControlSpec* Dialog::control(int id) const {
  if (id == res::kNoId) return nullptr;
  for (const auto& c : layout_->controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Tests the window as well, so callers may use window_ without a check of their own once this is
// true.
bool Dialog::logging() const { return shown_ && window_ && platform_.transcript().enabled(); }

int Dialog::doModal() {
  // Once the end of the program is requested no screen opens any more.
  if (platform_.quitRequested()) return -1;
  // Clears what an earlier run left, so the same object can be opened again. It also means that
  // enableControl or setInputEnabled called before doModal has no effect on the run.
  ended_ = false;
  shown_ = false;
  result_ = -1;
  inputEnabled_ = true;
  lists_.clear();
  disabled_.clear();

  window_ = platform_.createWindow(*this, *layout_);
  if (!window_) return -1;

  // The hook's own showControl and enableControl calls count already: if it disables the first
  // button, the focus goes to the next visible, enabled tab stop in layout order.
  if (initDialogEvent() && window_) {
    for (const auto& c : layout_->controls) {
      if (isTabStop(c) && window_->isVisible(c.id) && !disabled_.count(c.id)) {
        window_->setFocus(c.id);
        break;
      }
    }
  }

  // A screen that ends in its init hook is never shown and gets neither an "open" nor a "close"
  // record, but its result is still returned below.
  if (!ended_ && !platform_.quitRequested()) {
    window_->show();
    shown_ = true;
    if (platform_.transcript().enabled()) {
      Json controls = Json::object();
      Json lists = Json::object();
      Json hidden = Json::array();
      for (const auto& c : layout_->controls) {
        if (c.id == res::kNoId) continue;
        controls[idText(c.id)] = window_->text(c.id);
        if (c.kind == res::ControlKind::ListBox) lists[idText(c.id)] = listEntries(c.id);
        if (!window_->isVisible(c.id)) hidden.push_back(idText(c.id));
      }
      const int focusId = window_->focus();
      platform_.transcript().write("screen", {{"screen", screen_},
                                              {"action", "open"},
                                              {"controls", controls},
                                              {"lists", lists},
                                              {"hidden", hidden},
                                              {"focus", focusId < 0 ? Json(nullptr) : Json(idText(focusId))}});
    }
    // Blocks until endDialog or a quit request; input and timers arrive through handleInput and
    // handleTimer from inside this call.
    platform_.runModalLoop(*this);
  }

  // A result given by the screen wins; a loop ended by the quit request has none.
  const int result = ended_ ? result_ : -1;
  if (shown_) {
    platform_.transcript().write("screen", {{"screen", screen_}, {"action", "close"}, {"result", result}});
    window_->hide();
  }
  shown_ = false;
  // From here on text() gives an empty string and the selections give -1, so a screen must read
  // its controls before doModal returns. The list entries stay until the next run.
  window_.reset();
  return result;
}

// Only records the result. The loop notices it after the running handler has returned, so code
// behind this call still runs and a second call replaces the first result.
void Dialog::endDialog(int result) {
  ended_ = true;
  result_ = result;
}

void Dialog::handleInput(const UserInput& input) {
  // A disabled window swallows what the user does.
  if (!inputEnabled_ || !window_) return;
  switch (input.kind) {
    // With the focus on button 7, Enter sends 7 even if 5 is the default button; with the focus on
    // an edit field it sends 5.
    case UserInput::Enter: {
      int target = kIdOk;  // what Enter sends when the layout names no default button
      const res::ControlSpec* focused = control(window_->focus());
      if (focused && focused->kind == res::ControlKind::Button) {
        target = focused->id;
      } else {
        for (const auto& c : layout_->controls)
          if (c.kind == res::ControlKind::Button && (c.style & res::kDefaultButton)) {
            target = c.id;
            break;
          }
      }
      const res::ControlSpec* button = control(target);
      // A target missing from the layout passes this test, so Enter still reaches okEvent on a
      // screen without an OK button.
      if (button && (disabled_.count(target) || !window_->isVisible(target))) return;
      dispatchCommand(target, Notify::Clicked);
      return;
    }
    case UserInput::Escape:
      dispatchCommand(kIdCancel, Notify::Clicked);
      return;
    case UserInput::CloseBox:
      // Only a screen with a title bar has a close box.
      if (layout_->style & res::kTitleBar) dispatchCommand(kIdCancel, Notify::Clicked);
      return;
    case UserInput::SystemCommand:
      sysCommandEvent(static_cast<unsigned>(input.id));
      return;
    case UserInput::Command: {
      // A hidden or disabled control cannot be clicked.
      if (control(input.id) && (disabled_.count(input.id) || !window_->isVisible(input.id))) return;
      dispatchCommand(input.id, input.notify);
      return;
    }
  }
}

// The notification reaches only commandEvent; ids 1 and 2 run their handler whatever it is.
void Dialog::dispatchCommand(int id, Notify notify) {
  if (id == kIdOk)
    okEvent();
  else if (id == kIdCancel)
    cancelEvent();
  else
    commandEvent(id, notify);
}

void Dialog::handleTimer(int timerId) {
  if (!window_) return;
  // Written before the handler runs, so whatever the handler logs follows the line that explains
  // it.
  if (logging())
    platform_.transcript().write("timer", {{"screen", screen_}, {"id", timerId}, {"action", "fire"}});
  timerEvent(timerId);
}

void Dialog::setText(int id, std::string_view text) {
  if (!window_) return;
  // A window text ends at its first zero byte, whatever length the caller gives.
  text = text.substr(0, text.find('\0'));
  // The line depends on what the window reports before and after, not on the text passed in, so a
  // text the control ignores or already has writes nothing.
  const std::string before = logging() ? window_->text(id) : std::string();
  window_->setText(id, text);
  if (logging()) {
    std::string after = window_->text(id);
    if (after != before)
      platform_.transcript().write("text", {{"screen", screen_}, {"id", idText(id)}, {"text", after}});
  }
}

std::string Dialog::text(int id) const { return window_ ? window_->text(id) : std::string(); }

void Dialog::showControl(int id, bool visible) {
  if (!window_) return;
  const bool before = window_->isVisible(id);
  window_->setVisible(id, visible);
  if (logging() && control(id) && before != window_->isVisible(id))
    platform_.transcript().write(visible ? "show" : "hide", {{"screen", screen_}, {"id", idText(id)}});
}

// The set is kept besides the window's own state because handleInput and the initial focus consult
// it.
void Dialog::enableControl(int id, bool enabled) {
  if (enabled)
    disabled_.erase(id);
  else
    disabled_.insert(id);
  if (window_) window_->setEnabled(id, enabled);
}

void Dialog::setFocus(int id) {
  if (window_) window_->setFocus(id);
}

int Dialog::focus() const { return window_ ? window_->focus() : -1; }

void Dialog::setFont(int id, const FontSpec& font) {
  if (window_) window_->setFont(id, font);
}

void Dialog::listReset(int id) {
  const res::ControlSpec* c = control(id);
  if (!window_ || !c || c->kind != res::ControlKind::ListBox) return;
  // Read before clearing, so resetting a list that is already empty writes no line.
  const bool changed = !lists_[id].empty();
  lists_[id].clear();
  window_->listReset(id);
  if (changed && logging() && window_->isVisible(id))
    platform_.transcript().write("list", {{"screen", screen_}, {"id", idText(id)}, {"entries", lists_[id]}});
}

void Dialog::listAppend(int id, std::string_view entry) {
  const res::ControlSpec* c = control(id);
  if (!window_ || !c || c->kind != res::ControlKind::ListBox) return;
  // lists_ mirrors the window's list and must change together with it. A hidden list is mirrored
  // too, just not logged.
  lists_[id].emplace_back(entry);
  window_->listAppend(id, entry);
  // The line holds the whole list: three appends to a visible list write one, two and then three
  // entries.
  if (logging() && window_->isVisible(id))
    platform_.transcript().write("list", {{"screen", screen_}, {"id", idText(id)}, {"entries", lists_[id]}});
}

const std::vector<std::string>& Dialog::listEntries(int id) const {
  // Uses find because operator[] would insert an empty list and cannot be called in a const
  // method.
  auto it = lists_.find(id);
  return it == lists_.end() ? kNoEntries : it->second;
}

int Dialog::listSelection(int id) const { return window_ ? window_->listSelection(id) : -1; }

void Dialog::listSelect(int id, int index) {
  if (window_) window_->listSelect(id, index);
}

int Dialog::comboCount(int id) const { return window_ ? window_->comboCount(id) : 0; }

int Dialog::comboSelection(int id) const { return window_ ? window_->comboSelection(id) : -1; }

void Dialog::comboSelect(int id, int index) {
  if (window_) window_->comboSelect(id, index);
}

// Callers read the position, make their change and pass the old value here. Going from 10 to 20
// logs 20; a step that leaves the bar at 20 logs nothing.
void Dialog::logProgress(int before, int id) {
  if (!logging()) return;
  const int after = window_->progressPos(id);
  if (after != before) platform_.transcript().write("progress", {{"screen", screen_}, {"pos", after}});
}

void Dialog::progressSetRange(int id, int lo, int hi) {
  if (!window_) return;
  const int before = window_->progressPos(id);
  window_->progressSetRange(id, lo, hi);
  logProgress(before, id);
}

void Dialog::progressSetStep(int id, int step) {
  if (window_) window_->progressSetStep(id, step);
}

void Dialog::progressStepIt(int id) {
  if (!window_) return;
  const int before = window_->progressPos(id);
  window_->progressStepIt(id);
  logProgress(before, id);
}

void Dialog::progressSetPos(int id, int pos) {
  if (!window_) return;
  const int before = window_->progressPos(id);
  window_->progressSetPos(id, pos);
  logProgress(before, id);
}

int Dialog::progressPos(int id) const { return window_ ? window_->progressPos(id) : 0; }

void Dialog::setTimer(int timerId, unsigned ms) {
  if (!window_) return;
  window_->setTimer(timerId, ms);
  // Logs the interval asked for, which a window may raise to its own minimum.
  if (logging()) platform_.transcript().write("timer", {{"screen", screen_}, {"id", timerId}, {"ms", ms}});
}

void Dialog::killTimer(int timerId) {
  if (window_) window_->killTimer(timerId);
}

void Dialog::setInputEnabled(bool enabled) {
  // Holds back handleInput only; timers go on firing while input is disabled.
  inputEnabled_ = enabled;
  if (window_) window_->setInputEnabled(enabled);
}

void Dialog::setIcon(int iconId) {
  if (window_) window_->setIcon(iconId);
}

bool Dialog::hasSystemMenu() const { return window_ && window_->hasSystemMenu(); }

void Dialog::appendSystemMenuItem(int commandId, std::string_view text) {
  if (window_) window_->appendSystemMenuItem(commandId, text);
}

BoxAnswer Dialog::messageBox(std::string_view caption, std::string_view text, Icon icon, std::string_view detail) {
  if (platform_.quitRequested()) return BoxAnswer::Ok;
  return platform_.messageBox(this, caption, text, icon, detail);
}

}  // namespace platform
