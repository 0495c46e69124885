#pragma once
// What the program writes to the terminal: lines of text cut to its width, one line redrawn in place
// (the progress bar), a spinner where the desktop shows its busy cursor, and the prompt with what the
// user types echoed. On output that is no terminal nothing is redrawn: each state is a line of its own.
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/terminal.h"
#include "platform/text/terminal_strings.h"
#include "platform/text/terminal_text.h"

namespace platform::text {

enum class Align { Left, Centre, Right };

class Output {
 public:
  Output(Terminal& terminal, Encoding encoding);

  const Encoding& encoding() const { return encoding_; }
  // The back end's own words, in the program's language.
  const TerminalStrings& strings() const { return *strings_; }
  void setStrings(const TerminalStrings& strings) { strings_ = &strings; }
  int columns() const;
  int rows() const;
  // The output is a terminal: lines may be redrawn and a spinner can turn.
  bool live() const { return terminal_.outputIsTerminal(); }

  void blank();
  // The program's text (UTF-8), cut to the width, each line placed by `align`.
  void text(std::string_view utf8, Align align = Align::Left);
  // Lines already cut, each after `indent` (spaces).
  void lines(const std::vector<TerminalLine>& lines, Align align = Align::Left, int indent = 0);

  // The line that is redrawn in place (the progress bar); a line of its own on other output.
  void inPlace(const TerminalLine& line);
  // The busy cursor: the next turn of the spinner, drawn after the in-place line; gone again.
  void spin();
  void stopSpinner();
  // What the terminal could not take yet goes out as far as it takes it now; an in-place line that
  // changed meanwhile is drawn in its newest state once the rest is out.
  void flush();
  bool backlogged() const { return terminal_.backlogged(); }

  // The prompt the user types after, and the echo of what is typed.
  void prompt();
  void echo(std::string_view ascii);

  // Who printed last: a screen that prints itself again when someone else has printed since.
  const void* owner() const { return owner_; }
  void setOwner(const void* owner) { owner_ = owner; }

 private:
  void endLine();  // the in-place line or the prompt ends here
  void write(std::string_view bytes);
  // Waits for a terminal that takes nothing: only the newest state is drawn once it takes again.
  void drawInPlace(bool evenBacklogged = false);

  Terminal& terminal_;
  Encoding encoding_;
  bool placeOpen_ = false;  // the in-place line stands unended
  TerminalLine place_;
  int drawnWidth_ = 0;      // columns the in-place line took when drawn last, spinner included
  int spinnerFrame_ = -1;   // -1: no spinner shown
  bool placeStale_ = false; // the in-place line changed and is not drawn yet
  bool promptOpen_ = false;
  const void* owner_ = nullptr;
  const TerminalStrings* strings_ = &kEnglishStrings;
};

}  // namespace platform::text
