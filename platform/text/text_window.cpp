/*
 * Prints a dialog's window to a terminal from the state the headless base class keeps. The
 * overriding methods let the base change that state first and then print from it, so what appears
 * is read back rather than taken from the arguments. printScreen makes this window the output's
 * owner, turns the visible controls into blocks in reading order and decides whether a long text
 * must be paged. While the window shows, later changes of texts and progress are printed at once,
 * whereas list changes only set a flag that printChanges acts on.
 */
#include "platform/text/text_window.h"

#include <algorithm>

namespace platform::text {
namespace {

constexpr int kPromptLines = 4;  // what the prompt below a screen takes when nobody says: choices, hints, input
constexpr int kBarRest = 10;     // "[", "]", " 100%", " |" and the last column
constexpr std::size_t kShortestPage = 3;
constexpr int kEntryIndent = 6;  // "* [1] " before an entry: its further lines stand under its text

bool isPagedText(const res::ControlSpec& c) {
  return c.kind == res::ControlKind::Edit && (c.style & res::kMultiLine) && (c.style & res::kVScroll);
}

// The width is the byte count, which equals the columns taken only for ASCII text such as the
// progress bar.
TerminalLine plainLine(std::string text) {
  const int width = static_cast<int>(text.size());
  return TerminalLine{std::move(text), width};
}

}  // namespace

TextWindow::TextWindow(Dialog& owner, const res::LayoutSpec& layout, const Clock& clock, Output& out)
    : HeadlessWindow(layout, clock), owner_(owner), out_(out) {}

const res::ControlSpec* TextWindow::controlOf(int id) const {
  const Control* c = control(id);
  return c ? c->ctl : nullptr;
}

// The centring style wins over the position. Otherwise a control whose left edge is at or past the
// middle goes right: in a layout 300 wide, x = 150 is right and x = 149 is left.
TextWindow::Block TextWindow::textBlock(const res::ControlSpec& c, std::string_view text) const {
  Block b;
  b.id = c.id;
  // Placed as on the screen: centred where the layout centres, right where it stands on the right.
  if (c.style & res::kCentred)
    b.align = Align::Centre;
  else if (c.x * 2 >= layout().w)
    b.align = Align::Right;
  b.lines = out_.encoding().wrap(text, out_.columns());
  return b;
}

TextWindow::Block TextWindow::listBlock(const res::ControlSpec& c) const {
  Block b;
  b.id = c.id;
  b.list = true;
  std::vector<std::string> entries;
  int selection = -1;
  // A drop-down's entries are kept by the window, a list box's are asked of the owning dialog; the
  // selection comes from the window for both.
  if (c.kind == res::ControlKind::DropDownList) {
    for (int i = 0; i < comboCount(c.id); ++i) entries.push_back(comboItem(c.id, i));
    selection = comboSelection(c.id);
  } else {
    entries = owner_.listEntries(c.id);
    selection = listSelection(c.id);
  }
  if (entries.empty()) b.lines.push_back(out_.encoding().encode(out_.strings().emptyList));
  const int width = std::max(out_.columns() - kEntryIndent, 10);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string head = (static_cast<int>(i) == selection ? "* [" : "  [") + std::to_string(i + 1) + "] ";
    // Entry 1 has a head of 6 characters, entry 12 one of 7; the maximum keeps the longer head
    // whole, and further lines are indented by the head's real length.
    head.resize(std::max<std::size_t>(head.size(), kEntryIndent), ' ');
    bool first = true;
    for (TerminalLine& l : out_.encoding().wrap(entries[i], width, false)) {
      const std::string lead = first ? head : std::string(head.size(), ' ');
      b.lines.push_back(TerminalLine{lead + l.bytes, static_cast<int>(lead.size()) + l.width});
      first = false;
    }
  }
  return b;
}

std::vector<TextWindow::Block> TextWindow::blocks() const {
  std::vector<const res::ControlSpec*> order;
  for (const auto& c : layout().controls) order.push_back(&c);
  // Reading order: top to bottom, then left to right.
  std::stable_sort(order.begin(), order.end(), [](const res::ControlSpec* a, const res::ControlSpec* b) {
    // Only an equal y makes a row: a control one unit lower comes later whatever its x. Controls
    // at the same place keep the layout's order, as the sort is stable.
    return a->y != b->y ? a->y < b->y : a->x < b->x;
  });
  std::vector<Block> out;
  for (const res::ControlSpec* c : order) {
    // A control without an id cannot be asked for its visibility, so it is taken as shown.
    if (c->id != res::kNoId && !isVisible(c->id)) continue;
    switch (c->kind) {
      case res::ControlKind::Static:
      case res::ControlKind::Edit: {
        // Without an id there is only the layout's text; with one, the window's current text
        // counts, which setText may have changed.
        const std::string shown = c->id == res::kNoId ? std::string(c->text) : text(c->id);
        if (!shown.empty()) out.push_back(textBlock(*c, shown));
        break;
      }
      case res::ControlKind::ListBox:
      case res::ControlKind::DropDownList:
        out.push_back(listBlock(*c));
        break;
      case res::ControlKind::ProgressBar: {
        Block b;
        b.id = c->id;
        // The block carries no lines: printScreen counts it as one row and has drawProgress draw
        // it from the current position.
        b.progress = true;
        out.push_back(b);
        break;
      }
      case res::ControlKind::Button:  // offered at the prompt
      case res::ControlKind::GroupBox:
      case res::ControlKind::Icon:
        break;
    }
  }
  return out;
}

void TextWindow::show() {
  // The base goes first because drawProgress draws nothing while shown() is false.
  HeadlessWindow::show();
  printScreen();
}

void TextWindow::hide() {
  HeadlessWindow::hide();
  // Another window may have printed its screen since and become the owner; it must keep the
  // output.
  if (out_.owner() == this) out_.setOwner(nullptr);
}

void TextWindow::printScreen() {
  out_.setOwner(this);
  out_.blank();
  const std::string title(layout().title);
  out_.lines({plainLine(title.empty() ? "----" : "=== " + title + " ===")});
  std::vector<Block> all = blocks();
  // A long text takes the rows the rest of the screen and the prompt leave; the rest is paged.
  pagedId_ = 0;
  // The 2 stands for the blank line and the title.
  std::size_t rest = 2 + static_cast<std::size_t>(promptRows_ ? promptRows_() : kPromptLines);
  const Block* longText = nullptr;
  for (const Block& b : all) {
    const res::ControlSpec* c = b.id ? controlOf(b.id) : nullptr;
    // Only the first long text can be paged; a further one is counted and printed in full.
    if (c && isPagedText(*c) && !longText)
      longText = &b;
    else
      rest += b.progress ? 1 : b.lines.size();
  }
  const auto rows = static_cast<std::size_t>(out_.rows());
  // With 24 rows, a prompt of 4 and 5 lines of other text, rest is 11. A text of 13 lines still
  // fits; one of 40 gets pages of 24 - 11 - 1 = 12, the last row going to the position line. The
  // test of rows against rest + 1 keeps the unsigned subtraction from wrapping round, and a
  // crowded screen still gets kShortestPage lines.
  if (longText && longText->lines.size() + rest > rows) {
    pagedId_ = longText->id;
    pagedLines_ = longText->lines;
    pageStart_ = 0;
    pageLength_ = std::max(kShortestPage, rows > rest + 1 ? rows - rest - 1 : 0);
  }
  for (const Block& b : all) {
    if (b.progress) {
      // Forced, since an unchanged bar would otherwise be skipped and be absent from the new
      // screen.
      drawProgress(b.id, true);
    } else if (b.id != 0 && b.id == pagedId_) {
      printPage();
    } else {
      out_.lines(b.lines, b.align);
    }
  }
  listChanged_ = false;
  fresh_ = true;
}

// Waiting for this call lets a list that is reset and refilled entry by entry be printed once, not
// after each entry.
void TextWindow::printChanges() {
  if (listChanged_) printList();
}

void TextWindow::printList() {
  listChanged_ = false;
  for (const auto& c : layout().controls) {
    if ((c.kind == res::ControlKind::ListBox || c.kind == res::ControlKind::DropDownList) && isVisible(c.id)) {
      out_.lines(listBlock(c).lines);
    }
  }
}

// With 40 lines and pages of 12, the pages show 1-12, 13-24, 25-36 and 37-40; the last is cut at
// the text's end and gets the closing words instead of the "more" ones.
void TextWindow::printPage() {
  const std::size_t n = pagedLines_.size();
  const std::size_t end = std::min(n, pageStart_ + pageLength_);
  out_.lines(std::vector<TerminalLine>(pagedLines_.begin() + static_cast<std::ptrdiff_t>(pageStart_),
                                       pagedLines_.begin() + static_cast<std::ptrdiff_t>(end)));
  const std::string from = std::to_string(pageStart_ + 1), to = std::to_string(end), all = std::to_string(n);
  const TerminalStrings& s = out_.strings();
  // One row, whatever the width: a narrow terminal gets the short form.
  TerminalLine line = out_.encoding().encode(filledIn(end < n ? s.more : s.end, from, to, all));
  if (line.width >= out_.columns())
    line = out_.encoding().encode(filledIn(end < n ? s.moreShort : s.endShort, from, to, all));
  out_.lines({line});
}

// At either end the page stays and is printed again, still returning true: with 40 lines and pages
// of 12, the start goes from 24 to 36 and no further, as 48 is past the end.
bool TextWindow::page(int direction) {
  if (!pagedId_ || !shown()) return false;
  if (direction > 0 && pageStart_ + pageLength_ < pagedLines_.size()) {
    pageStart_ += pageLength_;
  } else if (direction < 0) {
    pageStart_ = pageStart_ > pageLength_ ? pageStart_ - pageLength_ : 0;
  }
  printPage();
  return true;
}

void TextWindow::setText(int id, std::string_view utf8) {
  // Copied before the base changes it, so that setting the same text again prints nothing.
  const std::string before = text(id);
  HeadlessWindow::setText(id, utf8);
  const res::ControlSpec* c = controlOf(id);
  if (!shown() || !c || !isVisible(id) || text(id) == before) return;
  if (c->kind != res::ControlKind::Static && c->kind != res::ControlKind::Edit) return;  // buttons: at the prompt
  Block b = textBlock(*c, text(id));
  // pageLength_ comes from the last screen that needed paging; while it is 0, the new text is
  // printed whole.
  if (isPagedText(*c) && pageLength_ > 0 && b.lines.size() > pageLength_) {
    // The field shows the start of its new text.
    pagedId_ = id;
    pagedLines_ = std::move(b.lines);
    pageStart_ = 0;
    printPage();
    return;
  }
  // The new text was not paged, so page() must not go on leafing through the old lines.
  if (pagedId_ == id) pagedId_ = 0;
  out_.lines(b.lines, b.align);
}

void TextWindow::listReset(int id) {
  HeadlessWindow::listReset(id);
  // Before the window shows there is nothing to catch up on: printScreen prints the list as it
  // then stands.
  if (shown()) listChanged_ = true;
}

void TextWindow::listAppend(int id, std::string_view entry) {
  HeadlessWindow::listAppend(id, entry);
  if (shown()) listChanged_ = true;
}

void TextWindow::listSelect(int id, int index) {
  const int before = listSelection(id);
  HeadlessWindow::listSelect(id, index);
  if (shown() && listSelection(id) != before) listChanged_ = true;
}

void TextWindow::comboSelect(int id, int index) {
  const int before = comboSelection(id);
  HeadlessWindow::comboSelect(id, index);
  if (shown() && comboSelection(id) != before) listChanged_ = true;
}

void TextWindow::progressSetRange(int id, int lo, int hi) {
  HeadlessWindow::progressSetRange(id, lo, hi);
  drawProgress(id, false);
}

void TextWindow::progressStepIt(int id) {
  HeadlessWindow::progressStepIt(id);
  drawProgress(id, false);
}

void TextWindow::progressSetPos(int id, int pos) {
  HeadlessWindow::progressSetPos(id, pos);
  drawProgress(id, false);
}

void TextWindow::drawProgress(int id, bool force) {
  const Control* c = control(id);
  if (!shown() || !c || c->ctl->kind != res::ControlKind::ProgressBar || !isVisible(id)) return;
  const ProgressModel& bar = c->progress;
  const long span = static_cast<long>(bar.hi) - bar.lo;
  // An empty or reversed range counts as 0%. The position must lie within the range, because
  // filled and width - filled become string lengths. For 0 to 200 at 50 on 80 columns: 25%, width
  // 50, 12 marks and 38 dots.
  const int percent = span > 0 ? static_cast<int>((static_cast<long>(bar.pos) - bar.lo) * 100 / span) : 0;
  // Brackets, the figure and the spinner after it leave the last column free: a line that filled it
  // would wrap, and each redraw would stand on a line of its own.
  const int width = std::clamp(out_.columns() - kBarRest, 5, 50);
  const int filled = percent * width / 100;
  std::string figure = std::to_string(percent) + "%";
  // Padded to five characters, so the line keeps its length from 0% to 100% at a given terminal
  // width.
  figure.insert(0, 5 - std::min<std::size_t>(figure.size(), 5), ' ');
  std::string line(1, '[');
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(width - filled), '.');
  line += ']';
  line += figure;
  // A terminal is redrawn when the bar or figure differs. Other output gets a line only for a new
  // tenth, as from 39% to 40%; drawnTenth_ starts at -1, so 0% is printed too.
  if (out_.live()) {
    if (force || line != drawnProgress_) out_.inPlace(plainLine(line));
  } else if (force || percent / 10 != drawnTenth_) {
    out_.inPlace(plainLine(line));
  }
  drawnProgress_ = line;
  drawnTenth_ = percent / 10;
}

}  // namespace platform::text
