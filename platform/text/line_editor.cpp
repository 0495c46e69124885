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

// The bytes a UTF-8 character takes from its lead byte; 0 for a byte that leads none.
std::size_t sequenceLength(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// A full-width form (U+FF01 to U+FF5E, what an input method gives) as its ASCII character; 0 for any
// other character. Only letters and digits: full-width punctuation is no choice either way.
char asciiForm(const std::string& utf8) {
  if (utf8.size() != 3) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  if (b(0) != 0xEF || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
  const unsigned cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  if (cp < 0xFF01 || cp > 0xFF5E) return 0;
  const char c = static_cast<char>(cp - 0xFEE0);
  const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alnum ? c : 0;
}

}  // namespace

void LineEditor::reset() {
  state_ = State::Text;
  line_.clear();
  sequence_.clear();
  multiByte_.clear();
  dropped_ = false;
}

std::optional<KeyEvent> LineEditor::timeout() {
  if (state_ != State::Escape) return std::nullopt;
  state_ = State::Text;
  line_.clear();
  dropped_ = false;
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
      dropped_ = false;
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
  if (!multiByte_.empty() || byte >= 0x80) {
    // A character beyond ASCII: a full-width letter or digit counts as its ASCII form, anything else
    // is left out, and the line with it.
    if (multiByte_.empty() && sequenceLength(byte) == 0) {
      dropped_ = true;
      return std::nullopt;
    }
    if (!multiByte_.empty() && (byte & 0xC0) != 0x80) {
      multiByte_.clear();
      dropped_ = true;
      return feed(byte, echo);
    }
    multiByte_ += static_cast<char>(byte);
    if (multiByte_.size() < sequenceLength(static_cast<unsigned char>(multiByte_[0]))) return std::nullopt;
    const char ascii = asciiForm(multiByte_);
    multiByte_.clear();
    if (ascii == 0)
      dropped_ = true;
    else
      take(ascii, echo);
    return std::nullopt;
  }
  switch (byte) {
    case '\r':
    case '\n': {
      echo += "\n";
      KeyEvent event{KeyEvent::Line, line_, dropped_};
      line_.clear();
      dropped_ = false;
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
      dropped_ = false;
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
  // Only what the prompt's choices are made of is taken; other control characters are left out.
  if (byte < 0x20) {
    dropped_ = true;
    return std::nullopt;
  }
  take(static_cast<char>(byte), echo);
  return std::nullopt;
}

void LineEditor::take(char c, std::string& echo) {
  if (line_.size() >= kLongestLine) {
    dropped_ = true;
    return;
  }
  line_ += c;
  echo += c;
}

}  // namespace platform::text
