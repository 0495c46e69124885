#pragma once
// A transcript passed on byte for byte to another stream, each whole line handed to `onLine` as it
// ends: a test acts at a given moment of a run (the download's first page, its tenth).
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

namespace test_support {

class TranscriptTap : public std::streambuf {
 public:
  TranscriptTap(std::ostream& to, std::function<void(const std::string& line)> onLine)
      : to_(to), onLine_(std::move(onLine)) {}

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return c;
    to_.put(static_cast<char>(c));
    line_.push_back(static_cast<char>(c));
    if (c == '\n') {
      onLine_(line_);
      line_.clear();
    }
    return c;
  }
  int sync() override {
    to_.flush();
    return 0;
  }

 private:
  std::ostream& to_;
  std::function<void(const std::string&)> onLine_;
  std::string line_;
};

}  // namespace test_support
