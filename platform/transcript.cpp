/*
 * Writes each transcript event as one line of JSON, built directly as text. The constructor puts
 * down the time and event name, the add methods append fields, and the destructor closes the
 * object and hands the line to the stream. Commas depend on first_, which key, open and close keep
 * in step. When the transcript is disabled the stream pointer is null, and the constructor,
 * destructor and field methods return before writing.
 */
#include "platform/transcript.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <ostream>

namespace platform {
namespace {

void appendNumber(std::string& text, auto value) {
  // Room enough for 64-bit integers, which take at most 20 characters with the sign; to_chars adds
  // no terminator.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

// The text as a JSON string, exactly as the JSON library writes it: `"` and `\` escaped, control
// characters as \b \t \n \f \r or \u00xx, everything else as it is. Text with bytes beyond ASCII (a
// Japanese screen, a drive's or a file's bytes) goes through the library, which replaces bytes that
// are not UTF-8 instead of failing.
void appendString(std::string& text, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = text.size();
  text.push_back('"');
  std::size_t plain = 0;  // where the run of characters written as they are began
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\') continue;
    if (byte >= 0x80) {
      // Drops the opening quote and what was already escaped, because the library writes the whole
      // string again, quotes included.
      text.resize(start);
      text += Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    // Copies the run before the escape in one go: for ab"c it appends ab, then the escaped quote,
    // and the c follows after the loop.
    text.append(value.substr(plain, i - plain));
    plain = i + 1;
    text.push_back('\\');
    switch (c) {
      case '"': text.push_back('"'); break;
      case '\\': text.push_back('\\'); break;
      case '\b': text.push_back('b'); break;
      case '\t': text.push_back('t'); break;
      case '\n': text.push_back('n'); break;
      case '\f': text.push_back('f'); break;
      case '\r': text.push_back('r'); break;
      default:
        text += "u00";
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
  }
  text.append(value.substr(plain));
  text.push_back('"');
}

}  // namespace

TranscriptLine::TranscriptLine(const Transcript& transcript, const char* ev) : out_(transcript.out_) {
  if (!out_) return;
  text_.reserve(256);
  text_ += "{\"t\":";
  appendNumber(text_, transcript.clock_ ? transcript.clock_->nowMs() : std::uint64_t{0});
  text_ += ",\"ev\":";
  // first_ stays false here, so the next field begins with a comma after the event name.
  appendString(text_, ev);
}

TranscriptLine::~TranscriptLine() {
  if (!out_) return;
  text_ += "}\n";
  out_->write(text_.data(), static_cast<std::streamsize>(text_.size()));
  // Flushed line by line, so that finished lines have left the stream's buffer even if the program
  // ends abruptly.
  out_->flush();
}

void TranscriptLine::key(std::string_view key) {
  if (!first_) text_.push_back(',');
  first_ = false;
  appendString(text_, key);
  text_.push_back(':');
}

TranscriptLine& TranscriptLine::add(std::string_view key, std::string_view value) {
  if (!out_) return *this;
  // The parameter hides the method of the same name, hence this->.
  this->key(key);
  appendString(text_, value);
  return *this;
}

TranscriptLine& TranscriptLine::add(std::string_view key, bool value) {
  if (!out_) return *this;
  this->key(key);
  text_ += value ? "true" : "false";
  return *this;
}

TranscriptLine& TranscriptLine::add(std::string_view key, std::nullptr_t) {
  if (!out_) return *this;
  this->key(key);
  text_ += "null";
  return *this;
}

TranscriptLine& TranscriptLine::addSigned(std::string_view key, std::int64_t value) {
  if (!out_) return *this;
  this->key(key);
  appendNumber(text_, value);
  return *this;
}

TranscriptLine& TranscriptLine::addUnsigned(std::string_view key, std::uint64_t value) {
  if (!out_) return *this;
  this->key(key);
  appendNumber(text_, value);
  return *this;
}

TranscriptLine& TranscriptLine::add(std::string_view key, const std::vector<std::string>& texts) {
  if (!out_) return *this;
  this->key(key);
  text_.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Separated by index, since first_ tracks object members only; an empty vector gives [].
    if (i != 0) text_.push_back(',');
    appendString(text_, texts[i]);
  }
  text_.push_back(']');
  return *this;
}

TranscriptLine& TranscriptLine::open(std::string_view key) {
  if (!out_) return *this;
  this->key(key);
  text_.push_back('{');
  // The first member inside the braces must have no comma before it. Each open needs its close
  // before the line ends, as the destructor writes only the outermost brace.
  first_ = true;
  return *this;
}

TranscriptLine& TranscriptLine::close() {
  if (!out_) return *this;
  text_.push_back('}');
  // The closed object is itself a member of the one around it, so the next field needs a comma.
  // This matters when nothing was added inside: "a":{} followed by "b":1 would otherwise run
  // together.
  first_ = false;
  return *this;
}

}  // namespace platform
