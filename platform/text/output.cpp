#include "platform/text/output.h"

#include <algorithm>

namespace platform::text {
namespace {

constexpr char kSpinner[] = {'|', '/', '-', '\\'};
constexpr int kNarrowest = 20;  // lines are never cut shorter than this
constexpr int kLowest = 6;

std::string spaces(int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string(); }

// The in-place line cleared of `width` columns, the cursor at its start again.
std::string blanked(int width) {
  std::string out(1, '\r');
  out += spaces(width);
  out += '\r';
  return out;
}

}  // namespace

Output::Output(Terminal& terminal, Encoding encoding) : terminal_(terminal), encoding_(std::move(encoding)) {}

int Output::columns() const { return std::max(terminal_.size().columns, kNarrowest); }

int Output::rows() const { return std::max(terminal_.size().rows, kLowest); }

void Output::write(std::string_view bytes) { terminal_.write(bytes); }

void Output::drawInPlace(bool evenBacklogged) {
  if (!evenBacklogged && terminal_.backlogged()) {
    placeStale_ = true;
    return;
  }
  placeStale_ = false;
  std::string line = place_.bytes;
  int width = place_.width;
  if (spinnerFrame_ >= 0) {
    if (width > 0) {
      line += ' ';
      ++width;
    }
    line += kSpinner[spinnerFrame_];
    ++width;
  }
  std::string out(1, '\r');
  out += line;
  // What the last drawing left to the right goes, within the width (a longer clearing would wrap).
  out += spaces(std::min(drawnWidth_, columns() - 1) - width);
  write(out);
  drawnWidth_ = std::max(width, drawnWidth_);
}

void Output::endLine() {
  if (placeOpen_) {
    if (place_.width == 0) {
      // Only the spinner stood there: it goes, and the line is free again.
      write(blanked(drawnWidth_));
    } else {
      if (spinnerFrame_ >= 0 || placeStale_) {
        spinnerFrame_ = -1;
        drawInPlace(true);
      }
      write("\n");
    }
    placeOpen_ = false;
    placeStale_ = false;
    place_ = {};
    drawnWidth_ = 0;
    spinnerFrame_ = -1;
  }
  if (promptOpen_) {
    write("\n");
    promptOpen_ = false;
  }
}

void Output::blank() {
  endLine();
  write("\n");
}

void Output::text(std::string_view utf8, Align align) { lines(encoding_.wrap(utf8, columns()), align); }

void Output::lines(const std::vector<TerminalLine>& lines, Align align, int indent) {
  endLine();
  const int width = columns();
  std::string out;
  for (const TerminalLine& l : lines) {
    int pad = indent;
    // At 80 columns a line of 30 gets 25 spaces. A line wider than the terminal gives a negative
    // pad, which spaces() turns into none.
    if (align == Align::Centre) pad = (width - l.width) / 2;
    if (align == Align::Right) pad = width - l.width;
    out += spaces(pad) + l.bytes + "\n";
  }
  write(out);
}

void Output::inPlace(const TerminalLine& line) {
  if (!live()) {
    endLine();
    write(line.bytes + "\n");
    return;
  }
  if (promptOpen_) endLine();
  place_ = line;
  placeOpen_ = true;
  drawInPlace();
}

void Output::spin() {
  if (!live()) return;
  if (promptOpen_) return;  // a prompt waits for the user: the program is not busy with anything
  spinnerFrame_ = (spinnerFrame_ + 1) % 4;
  placeOpen_ = true;
  drawInPlace();
}

void Output::stopSpinner() {
  if (spinnerFrame_ < 0) return;
  spinnerFrame_ = -1;
  if (!placeOpen_) return;
  if (place_.width == 0) {
    write(blanked(drawnWidth_));
    placeOpen_ = false;
    placeStale_ = false;
    drawnWidth_ = 0;
    return;
  }
  drawInPlace();
}

void Output::flush() {
  terminal_.flush();
  if (placeStale_ && placeOpen_ && !terminal_.backlogged()) drawInPlace(true);
}

void Output::prompt() {
  endLine();
  write("> ");
  promptOpen_ = true;
}

void Output::echo(std::string_view ascii) {
  if (ascii.empty()) return;
  write(ascii);
  // The echoed line feed has already ended the prompt's row; endLine() would otherwise add an
  // empty one.
  if (ascii.back() == '\n') promptOpen_ = false;
}

}  // namespace platform::text
