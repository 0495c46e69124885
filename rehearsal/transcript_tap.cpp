/*
 * Gathers written characters in line_ until a line break, then endLine() substitutes, forwards,
 * counts and remembers the whole line and reports screen changes. No put area is set, so single
 * characters arrive through overflow() and blocks through xsputn(). Text after the last line break
 * stays in line_, even on a flush.
 */
#include "rehearsal/transcript_tap.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace rehearsal {

TranscriptTap::TranscriptTap(std::ostream& out, std::function<void(const std::string&, bool)> onScreen)
    : out_(out), onScreen_(std::move(onScreen)), stream_(this) {}

TranscriptTap::int_type TranscriptTap::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  if (c == '\n') endLine();
  else line_.push_back(c);
  return ch;
}

std::streamsize TranscriptTap::xsputn(const char* s, std::streamsize n) {
  // A transcript line comes whole in one write: passed on in pieces between line breaks.
  std::string_view rest(s, static_cast<std::size_t>(n));
  for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    line_.append(rest.substr(0, end));
    endLine();
    rest.remove_prefix(end + 1);
  }
  line_.append(rest);
  return n;
}

int TranscriptTap::sync() {
  out_.flush();
  return 0;
}

void TranscriptTap::endLine() {
  if (!replaced_.empty()) {
    // Resuming after the inserted placeholder keeps a placeholder that contains the replaced text
    // from looping forever.
    for (std::size_t at = line_.find(replaced_); at != std::string::npos;
         at = line_.find(replaced_, at + placeholder_.size())) {
      line_.replace(at, replaced_.size(), placeholder_);
    }
  }
  out_ << line_ << '\n';
  ++lines_;
  bytes_ += line_.size() + 1;
  // Done before the callback, so lastLine() already gives this line there; clear() then drops the
  // older line swapped in.
  last_.swap(line_);
  line_.clear();
  // Only screen lines matter here; the rest pass without being parsed.
  if (onScreen_ && last_.find("\"ev\":\"screen\"") != std::string::npos) {
    // With exceptions off, malformed text gives a discarded value, which is_object() turns away.
    const auto json = nlohmann::json::parse(last_, nullptr, false);
    if (json.is_object() && json.value("ev", "") == "screen") {
      onScreen_(json.value("screen", ""), json.value("action", "") == "open");
    }
  }
}

}  // namespace rehearsal
