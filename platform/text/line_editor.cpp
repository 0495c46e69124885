#include "platform/text/line_editor.h"

namespace platform::text {
namespace {

constexpr unsigned char kCtrlD = 0x04;
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kCtrlL = 0x0C;
constexpr unsigned char kCtrlU = 0x15;
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDelete = 0x7F;
constexpr std::size_t kLongestLine = 200;  // nothing the prompt takes is longer

}  // namespace

void LineEditor::reset() {
  state_ = State::Text;
  line_.clear();
  sequence_.clear();
}

std::optional<KeyEvent> LineEditor::timeout() {
  if (state_ != State::Escape) return std::nullopt;
  state_ = State::Text;
  line_.clear();
  return KeyEvent{KeyEvent::Escape, {}};
}

std::optional<KeyEvent> LineEditor::feed(unsigned char byte, std::string& echo) {
  switch (state_) {
    case State::Escape:
      if (byte == '[' || byte == 'O') {
        state_ = State::Sequence;
        sequence_.clear();
        return std::nullopt;
      }
      // Esc and another key together (what Alt+key sends): the Esc key; the other key is dropped.
      state_ = State::Text;
      line_.clear();
      return KeyEvent{KeyEvent::Escape, {}};
    case State::Sequence:
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Text;
        const std::string keys = sequence_ + static_cast<char>(byte);
        if (keys == "6~" && line_.empty()) return KeyEvent{KeyEvent::PageDown, {}};
        if (keys == "5~" && line_.empty()) return KeyEvent{KeyEvent::PageUp, {}};
        return std::nullopt;  // arrows and other keys do nothing here
      }
      if (sequence_.size() < 16) sequence_ += static_cast<char>(byte);
      return std::nullopt;
    case State::Text:
      break;
  }
  switch (byte) {
    case '\r':
    case '\n': {
      echo += "\n";
      KeyEvent event{KeyEvent::Line, line_};
      line_.clear();
      return event;
    }
    case kEsc:
      state_ = State::Escape;
      return std::nullopt;
    case kCtrlD:
      if (line_.empty()) return KeyEvent{KeyEvent::CloseBox, {}};
      return std::nullopt;
    case kCtrlL:
      return KeyEvent{KeyEvent::Redraw, {}};
    case kCtrlU:
      for (std::size_t i = 0; i < line_.size(); ++i) echo += "\b \b";
      line_.clear();
      return std::nullopt;
    case kBackspace:
    case kDelete:
      if (!line_.empty()) {
        line_.pop_back();
        echo += "\b \b";
      }
      return std::nullopt;
    case ' ':
      if (line_.empty()) return KeyEvent{KeyEvent::PageDown, {}};
      break;
    default:
      break;
  }
  // Only what the prompt's choices are made of is taken; anything else (other control characters,
  // the bytes of non-ASCII characters) is left out.
  if (byte < 0x20 || byte >= 0x7F || line_.size() >= kLongestLine) return std::nullopt;
  line_ += static_cast<char>(byte);
  echo += static_cast<char>(byte);
  return std::nullopt;
}

}  // namespace platform::text
