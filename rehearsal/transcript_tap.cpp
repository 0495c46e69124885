/*
 * Gathers everything written to the stream in one line buffer, whether it arrives through overflow
 * or xsputn, and calls endLine at each line break. There the text is replaced, the line is written
 * out and counted, and a screen event reaches the callback. An unfinished line stays in the
 * buffer, since sync flushes only the output beneath.
 */
#include "rehearsal/transcript_tap.h"

#include <nlohmann/json.hpp>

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
  for (std::streamsize i = 0; i < n; ++i) {
    if (s[i] == '\n') endLine();
    else line_.push_back(s[i]);
  }
  return n;
}

int TranscriptTap::sync() {
  out_.flush();
  return 0;
}

void TranscriptTap::endLine() {
  if (!replaced_.empty()) {
    // The search resumes behind the inserted placeholder, so a placeholder that itself contains
    // the text cannot make the loop endless.
    for (std::size_t at = line_.find(replaced_); at != std::string::npos;
         at = line_.find(replaced_, at + placeholder_.size())) {
      line_.replace(at, replaced_.size(), placeholder_);
    }
  }
  out_ << line_ << '\n';
  ++lines_;
  bytes_ += line_.size() + 1;
  last_.swap(line_);
  line_.clear();
  // Only screen lines matter here; the rest pass without being parsed.
  if (onScreen_ && last_.find("\"ev\":\"screen\"") != std::string::npos) {
    // With exceptions off, malformed text gives a discarded value, which is_object() then rejects.
    const auto json = nlohmann::json::parse(last_, nullptr, false);
    if (json.is_object() && json.value("ev", "") == "screen") {
      onScreen_(json.value("screen", ""), json.value("action", "") == "open");
    }
  }
}

}  // namespace rehearsal
