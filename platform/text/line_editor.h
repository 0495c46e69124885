#pragma once
// What the user types at a prompt, byte by byte, as the terminal sends it with its own line editing
// and echo off: a line ended by Enter, or a key that acts at once (Esc, Ctrl+D, page keys, Ctrl+L).
#include <optional>
#include <string>

namespace platform::text {

struct KeyEvent {
  enum Kind {
    Line,      // Enter ended `line` (empty: Enter alone)
    Escape,    // the Esc key
    CloseBox,  // Ctrl+D on an empty line: the close box of the window
    PageDown,  // Space on an empty line, or Page Down
    PageUp,    // Page Up
    Redraw,    // Ctrl+L: the screen once more
  } kind = Line;
  std::string line;
  // Line: bytes were left out of it (characters no choice is made of, control characters): it is
  // refused, not taken for what is left (an empty line would be Enter).
  bool dropped = false;
};

class LineEditor {
 public:
  // Takes one byte. `echo` receives what the terminal should show for it. An event is returned once
  // the byte completes one.
  std::optional<KeyEvent> feed(unsigned char byte, std::string& echo);
  // True while an Esc waits to be told apart from the start of a key's sequence (Page Down sends
  // Esc [ 6 ~): when no byte follows soon, timeout() makes it the Esc key.
  bool pendingEscape() const { return state_ == State::Escape; }
  std::optional<KeyEvent> timeout();
  // Forgets the line typed so far (a new prompt).
  void reset();
  const std::string& line() const { return line_; }

 private:
  // A character of the line (ASCII, or a full-width letter or digit taken as its ASCII form).
  void take(char c, std::string& echo);

  enum class State { Text, Escape, Sequence } state_ = State::Text;
  std::string line_;
  std::string sequence_;
  std::string multiByte_;   // the bytes of a UTF-8 character so far
  bool dropped_ = false;
};

}  // namespace platform::text
