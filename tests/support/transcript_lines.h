#pragma once
// The JSON Lines transcript of a run, parsed: its lines, the lines of one event, the screens opened.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_support {

// `Json` is nlohmann::ordered_json where the platform's own type is wanted, nlohmann::json elsewhere.
template <class Json>
class TranscriptLines {
 public:
  TranscriptLines() = default;
  explicit TranscriptLines(std::string_view text) { catchUp(text); }

  // Parses the whole lines of `text` after those already parsed: a test may ask many questions of
  // one long run, and the run may still be going.
  void catchUp(std::string_view text);

  const std::vector<Json>& lines() const { return lines_; }
  std::vector<Json>&& take() && { return std::move(lines_); }
  std::vector<Json> events(std::string_view ev) const;
  // Screens in the order they opened.
  std::vector<std::string> screensOpened() const;
  // The first / last opening of a screen; null when it never opened.
  const Json* firstOpen(std::string_view screen) const;
  const Json* lastOpen(std::string_view screen) const;

 private:
  std::vector<Json> lines_;
  std::size_t parsed_ = 0;  // characters of the text read so far
};

extern template class TranscriptLines<nlohmann::json>;
extern template class TranscriptLines<nlohmann::ordered_json>;

// Every line of a transcript text / file, parsed.
template <class Json = nlohmann::json>
std::vector<Json> parseLines(std::string_view text) {
  TranscriptLines<Json> read(text);
  if (!text.empty() && text.back() != '\n') read.catchUp(std::string(text) + '\n');  // a last line cut short
  return std::move(read).take();
}
std::vector<nlohmann::json> readLinesFile(const std::filesystem::path& file);

}  // namespace test_support
