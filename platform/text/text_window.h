#pragma once
// The window of one dialog on a terminal. Its controls, timers and system menu are kept as the
// headless windows keep them; what the user would see is printed: the whole screen when it opens
// (its texts in reading order, placed as the layout places them, its list with numbered entries),
// a text the screen changes while it shows, and its progress bar as one line redrawn in place (a
// line per ten per cent where the output is no terminal). A text longer than the terminal is paged.
#include <functional>
#include <utility>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/headless_window.h"
#include "platform/text/output.h"

namespace platform::text {

class TextWindow : public headless::HeadlessWindow {
 public:
  TextWindow(Dialog& owner, const res::LayoutSpec& layout, const Clock& clock, Output& out);

  void show() override;
  void hide() override;
  void setText(int id, std::string_view utf8) override;
  void listReset(int id) override;
  void listAppend(int id, std::string_view entry) override;
  void listSelect(int id, int index) override;
  void comboSelect(int id, int index) override;
  void progressSetRange(int id, int lo, int hi) override;
  void progressStepIt(int id) override;
  void progressSetPos(int id, int pos) override;

  // The rows the prompt below the screen takes (its lines as the terminal wraps them), for the page
  // of a long text to leave them free.
  void setPromptRows(std::function<int()> rows) { promptRows_ = std::move(rows); }
  // The whole screen again (it opens, or something else was printed since).
  void printScreen();
  // What changed since the screen was printed and is shown only at a prompt (the list).
  void printChanges();
  // The next (+1) or the previous (-1) page of the long text; false when there is none.
  bool page(int direction);
  bool paged() const { return pagedId_ != 0; }
  // True once after the whole screen was printed: the prompt then says a little more.
  bool takeFresh() { return std::exchange(fresh_, false); }

 private:
  struct Block {
    int id = 0;
    std::vector<TerminalLine> lines;
    Align align = Align::Left;
    bool list = false;
    bool progress = false;
  };
  std::vector<Block> blocks() const;
  Block textBlock(const res::ControlSpec& c, std::string_view text) const;
  Block listBlock(const res::ControlSpec& c) const;
  void printList();
  void printPage();
  void drawProgress(int id, bool force);
  const res::ControlSpec* controlOf(int id) const;

  Dialog& owner_;
  Output& out_;
  std::function<int()> promptRows_;
  bool listChanged_ = false;
  bool fresh_ = false;
  // The paged text: its control, its lines, the first line of the page shown and the page's length.
  int pagedId_ = 0;
  std::vector<TerminalLine> pagedLines_;
  std::size_t pageStart_ = 0;
  std::size_t pageLength_ = 0;
  std::string drawnProgress_;  // the bar as drawn last
  int drawnTenth_ = -1;        // the tenth drawn last where the output is no terminal
};

}  // namespace platform::text
