/*
 * Parses JSON Lines text piece by piece and searches the result. The queries see only what
 * catchUp() has stored, so a caller following a live run calls it first.
 */
#include "tests/support/transcript_lines.h"

#include <fstream>
#include <iterator>

namespace test_support {

namespace {

template <class Json>
bool isOpening(const Json& line, std::string_view screen) {
  return line.value("ev", "") == "screen" && line.value("action", "") == "open" &&
         line.value("screen", "") == screen;
}

}  // namespace

// parsed_ is an offset into the whole text, so each call must pass the same text, grown only at
// its end. With "{}\n{" the first line is parsed and parsed_ becomes 3; the lone "{" waits for its
// newline. A malformed line throws and parsed_ stays at its start.
template <class Json>
void TranscriptLines<Json>::catchUp(std::string_view text) {
  for (std::size_t end; (end = text.find('\n', parsed_)) != std::string_view::npos; parsed_ = end + 1)
    lines_.push_back(Json::parse(text.substr(parsed_, end - parsed_)));
}

template <class Json>
std::vector<Json> TranscriptLines<Json>::events(std::string_view ev) const {
  std::vector<Json> found;
  for (const Json& line : lines_)
    if (line.value("ev", "") == ev) found.push_back(line);
  return found;
}

template <class Json>
std::vector<std::string> TranscriptLines<Json>::screensOpened() const {
  std::vector<std::string> names;
  for (const Json& line : lines_)
    if (line.value("ev", "") == "screen" && line.value("action", "") == "open")
      names.push_back(line.value("screen", ""));
  return names;
}

// The pointer leads into lines_, so a later catchUp() that adds lines may invalidate it.
template <class Json>
const Json* TranscriptLines<Json>::firstOpen(std::string_view screen) const {
  for (const Json& line : lines_)
    if (isOpening(line, screen)) return &line;
  return nullptr;
}

template <class Json>
const Json* TranscriptLines<Json>::lastOpen(std::string_view screen) const {
  const Json* found = nullptr;
  for (const Json& line : lines_)
    if (isOpening(line, screen)) found = &line;
  return found;
}

// The header declares these two extern, so they must be instantiated here for other users to link;
// another JSON type needs a line in both places.
template class TranscriptLines<nlohmann::json>;
template class TranscriptLines<nlohmann::ordered_json>;

// A file that cannot be opened reads as empty text and gives no lines, not an error.
std::vector<nlohmann::json> readLinesFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return parseLines(text);
}

}  // namespace test_support
