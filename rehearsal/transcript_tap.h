#pragma once
// An output stream that passes the transcript on line by line, counts what it passed on and lets the
// rehearsal see the lines it needs (screens opening and closing) on their way out.
#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace rehearsal {

class TranscriptTap : public std::streambuf {
 public:
  // `onScreen(screen, open)` runs for every screen open or close line.
  TranscriptTap(std::ostream& out, std::function<void(const std::string&, bool)> onScreen);
  std::ostream& stream() { return stream_; }
  // The last line written, without its line break.
  const std::string& lastLine() const { return last_; }
  // Lines passed on so far, and their bytes with the line breaks.
  std::uint64_t lines() const { return lines_; }
  std::uint64_t bytes() const { return bytes_; }
  // From now on `text` reads `placeholder` in the lines passed on (the scratch folder's path, which
  // differs from run to run, in a message box's detail).
  void replaceInLines(std::string text, std::string placeholder) {
    replaced_ = std::move(text);
    placeholder_ = std::move(placeholder);
  }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void endLine();

  std::ostream& out_;
  std::function<void(const std::string&, bool)> onScreen_;
  std::string line_;
  std::string last_;
  std::uint64_t lines_ = 0;
  std::uint64_t bytes_ = 0;
  std::string replaced_, placeholder_;
  std::ostream stream_;
};

}  // namespace rehearsal
