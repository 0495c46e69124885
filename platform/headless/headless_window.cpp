/*
 * Keeps a screen's controls in memory, filed by control id, each with its text, entries,
 * selection, progress and flags. The constructor takes the starting state from the layout; later
 * calls look the control up, where it matters together with its kind, and do nothing or return a
 * neutral value when none fits. Timers are only due times on the clock passed in: nothing fires by
 * itself, and the modal loop asks nextTimer, advances the clock, calls rearm and then runs the
 * handler.
 */
#include "platform/headless/headless_window.h"

#include <algorithm>
#include <cctype>

namespace platform::headless {

namespace {

// Case-insensitive order of the sorted drop-down list.
bool lessNoCase(const std::string& a, const std::string& b) {
  // Compares byte by byte, so a UTF-8 letter of several bytes is not folded as a letter. The casts
  // are needed because tolower is undefined for negative char values other than EOF.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// "A\nB\n" gives two items, as a final newline adds none; "A\n\nB" gives three, the middle one
// empty. An empty text gives no items.
std::vector<std::string> splitItems(std::string_view text) {
  std::vector<std::string> items;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    items.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return items;
}

}  // namespace

HeadlessWindow::HeadlessWindow(const res::LayoutSpec& layout, const Clock& clock)
    : layout_(layout), clock_(clock) {
  for (const auto& ctl : layout.controls) {
    if (ctl.id == res::kNoId) continue;
    Control c;
    // Points into the layout, which must therefore outlive the window.
    c.ctl = &ctl;
    c.visible = !(ctl.style & res::kHidden);
    if (ctl.kind == res::ControlKind::DropDownList) {
      c.entries = splitItems(ctl.text);
      // Sorted once, before anything can be selected, so indexes refer to the sorted order.
      // Entries differing only in case keep their layout order: b, A, a becomes A, a, b.
      if (ctl.style & res::kSorted) std::stable_sort(c.entries.begin(), c.entries.end(), lessNoCase);
    } else if (ctl.kind != res::ControlKind::ListBox && ctl.kind != res::ControlKind::ProgressBar) {
      c.text = std::string(ctl.text);
    }
    controls_.emplace(ctl.id, std::move(c));
  }
}

HeadlessWindow::Control* HeadlessWindow::find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

const HeadlessWindow::Control* HeadlessWindow::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

// Null for a wrong kind as well as an unknown id, so a progress call on a list box has no effect.
HeadlessWindow::Control* HeadlessWindow::find(int id, res::ControlKind kind) {
  Control* c = find(id);
  return c && c->ctl->kind == kind ? c : nullptr;
}

const HeadlessWindow::Control* HeadlessWindow::find(int id, res::ControlKind kind) const {
  const Control* c = control(id);
  return c && c->ctl->kind == kind ? c : nullptr;
}

void HeadlessWindow::setText(int id, std::string_view utf8) {
  Control* c = find(id);
  // A drop-down's text follows its selection and a list box has entries instead, so neither takes
  // a text.
  if (!c || c->ctl->kind == res::ControlKind::ListBox || c->ctl->kind == res::ControlKind::DropDownList)
    return;
  c->text = std::string(utf8);
}

std::string HeadlessWindow::text(int id) const {
  const Control* c = control(id);
  if (!c) return {};
  // The index needs no check here: comboSelect stores only valid ones or -1, and a drop-down's
  // entries stay as the constructor made them.
  if (c->ctl->kind == res::ControlKind::DropDownList)
    return c->selection >= 0 ? c->entries[static_cast<size_t>(c->selection)] : std::string();
  return c->text;
}

void HeadlessWindow::setVisible(int id, bool visible) {
  if (Control* c = find(id)) c->visible = visible;
}

bool HeadlessWindow::isVisible(int id) const {
  const Control* c = control(id);
  return c && c->visible;
}

void HeadlessWindow::setEnabled(int id, bool enabled) {
  if (Control* c = find(id)) c->enabled = enabled;
}

void HeadlessWindow::setFocus(int id) {
  // An unknown id leaves the focus where it was.
  if (find(id)) focus_ = id;
}

void HeadlessWindow::setFont(int id, const FontSpec& font) {
  if (Control* c = find(id)) c->font = font;
}

void HeadlessWindow::listReset(int id) {
  if (Control* c = find(id, res::ControlKind::ListBox)) {
    c->entries.clear();
    // The old index would point past the end of the emptied list.
    c->selection = -1;
  }
}

void HeadlessWindow::listAppend(int id, std::string_view entry) {
  if (Control* c = find(id, res::ControlKind::ListBox)) c->entries.emplace_back(entry);
}

int HeadlessWindow::listSelection(int id) const {
  const Control* c = find(id, res::ControlKind::ListBox);
  return c ? c->selection : -1;
}

void HeadlessWindow::listSelect(int id, int index) {
  // An index outside the list clears the selection, as the desktop list does.
  if (Control* c = find(id, res::ControlKind::ListBox))
    c->selection = index >= 0 && index < static_cast<int>(c->entries.size()) ? index : -1;
}

int HeadlessWindow::comboCount(int id) const {
  const Control* c = find(id, res::ControlKind::DropDownList);
  return c ? static_cast<int>(c->entries.size()) : 0;
}

int HeadlessWindow::comboSelection(int id) const {
  const Control* c = find(id, res::ControlKind::DropDownList);
  return c ? c->selection : -1;
}

// With three entries, 0 to 2 select and 3 clears the selection. The screen is not notified; the
// script sends that as a separate command.
void HeadlessWindow::comboSelect(int id, int index) {
  if (Control* c = find(id, res::ControlKind::DropDownList))
    c->selection = index >= 0 && index < static_cast<int>(c->entries.size()) ? index : -1;
}

std::string HeadlessWindow::comboItem(int id, int index) const {
  const Control* c = find(id, res::ControlKind::DropDownList);
  if (!c || index < 0 || index >= static_cast<int>(c->entries.size())) return {};
  return c->entries[static_cast<size_t>(index)];
}

void HeadlessWindow::progressSetRange(int id, int lo, int hi) {
  if (Control* c = find(id, res::ControlKind::ProgressBar)) c->progress.setRange(lo, hi);
}

void HeadlessWindow::progressSetStep(int id, int step) {
  if (Control* c = find(id, res::ControlKind::ProgressBar)) c->progress.step = step;
}

void HeadlessWindow::progressStepIt(int id) {
  if (Control* c = find(id, res::ControlKind::ProgressBar)) c->progress.stepIt();
}

void HeadlessWindow::progressSetPos(int id, int pos) {
  if (Control* c = find(id, res::ControlKind::ProgressBar)) c->progress.setPos(pos);
}

int HeadlessWindow::progressPos(int id) const {
  const Control* c = find(id, res::ControlKind::ProgressBar);
  return c ? c->progress.pos : 0;
}

// Setting a timer that already exists replaces it and starts its interval afresh from now.
void HeadlessWindow::setTimer(int timerId, unsigned ms) {
  const unsigned interval = std::max(ms, kMinTimerMs);
  timers_[timerId] = Timer{interval, clock_.nowMs() + interval};
}

void HeadlessWindow::killTimer(int timerId) { timers_.erase(timerId); }

// On equal due times the first one in the map's order wins. The result is a copy, so it stays
// usable while handlers change the timers.
std::optional<std::pair<int, HeadlessWindow::Timer>> HeadlessWindow::nextTimer() const {
  std::optional<std::pair<int, Timer>> next;
  for (const auto& [id, timer] : timers_)
    if (!next || timer.dueMs < next->second.dueMs) next = std::make_pair(id, timer);
  return next;
}

// Counts from now, not from the old due time: a timer of 300 due at 1000 but fired at 1250 is next
// due at 1550, and missed firings are not made up. The timer may be gone, since an alarm can kill
// it during the sleep before this call.
void HeadlessWindow::rearm(int timerId) {
  auto it = timers_.find(timerId);
  if (it != timers_.end()) it->second.dueMs = clock_.nowMs() + it->second.intervalMs;
}

bool HeadlessWindow::hasSystemMenu() const { return (layout_.style & res::kTitleBar) != 0; }

void HeadlessWindow::appendSystemMenuItem(int commandId, std::string_view text) {
  // Without a title bar there is no system menu, and the item is dropped.
  if (hasSystemMenu()) systemMenu_.emplace_back(commandId, std::string(text));
}

}  // namespace platform::headless
