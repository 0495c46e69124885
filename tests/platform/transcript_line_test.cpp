// The transcript's lines are written straight, without the JSON library: each must be, byte for byte,
// what the library writes for the same fields (the transcripts of every scenario stay as they were).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/transcript.h"

namespace {

using platform::Json;
using namespace std::string_literals;

// Writes lines through platform::Transcript into a string stream and compares them with
// libraryLine(), which builds the same fields as Json and dumps them. This clock stands at 1234,
// so the time both sides put first is known beforehand. No call ends a line: its closing brace and
// newline come when the line object is destroyed, so each test lets it go before reading the
// stream.
class FixedClock : public platform::Clock {
 public:
  std::uint64_t nowMs() const override { return 1234; }
  void sleep(std::uint32_t) override {}
  void idle() override {}
  bool isVirtual() const override { return true; }
};

std::string libraryLine(const Json& fields) {
  Json line = {{"t", 1234}, {"ev", "x"}};
  for (const auto& [key, value] : fields.items()) line[key] = value;
  // Indent -1 keeps the dump on one line and false leaves Japanese as UTF-8 bytes. The replace
  // handler matters for the broken texts: the default one throws on bytes that are not UTF-8.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

TEST(TranscriptLine, TextsAreEscapedAsTheJsonLibraryEscapesThem) {
  // The s suffix keeps the whole of a text with a zero in it: "a zero\0byte"s has 11 characters,
  // while a plain literal would end after 6.
  const std::string texts[] = {
      "",
      "plain ASCII, with / and ' and ~",
      "quote \" backslash \\ end",
      "controls \b\t\n\f\r \x01\x1f \x7f"s,
      "a zero\0byte"s,
      "Japanese: \xe3\x83\x95\xe3\x82\xa1\xe3\x83\xbc\xe3\x83\xa0 and \"quotes\"\n",
      "not UTF-8: \xff\xfe and a cut \xe3\x83 end",
      "\xc0\xaf overlong, \xed\xa0\x80 surrogate, \xf4\x90\x80\x80 beyond U+10FFFF",
      "emoji \xf0\x9f\x92\xbf",
  };
  for (const std::string& text : texts) {
    std::ostringstream out;
    FixedClock clock;
    // The key holds a quote and a control character too, since keys need the same escaping as
    // values.
    platform::Transcript(out, clock).line("x").add("text", text).add("key \"\x02", "v");
    EXPECT_EQ(out.str(), libraryLine({{"text", text}, {"key \"\x02", "v"}})) << text;
  }
}

TEST(TranscriptLine, NumbersTruthNullListsAndObjectsInTheOrderAdded) {
  std::ostringstream out;
  FixedClock clock;
  {
    auto line = platform::Transcript(out, clock).line("x");
    // The std::uint8_t must come out as the number 255, not as a character.
    line.add("byte", std::uint8_t{255}).add("negative", -7).add("big", std::uint64_t{18446744073709551615u});
    line.add("min", std::int64_t{-9223372036854775807 - 1}).add("yes", true).add("no", false).add("none", nullptr);
    line.add("empty", std::vector<std::string>{}).add("entries", std::vector<std::string>{"0:2 A", "b\"c"});
    // The first close() returns to the outer object, so "lists" and "after" are not nested in
    // "controls"; opening and closing "lists" at once gives {}.
    line.open("controls").add("1", "Agree").add("2", "").close().open("lists").close().add("after", 0u);
  }
  // The library reads a list of pairs that begin with a string as an object and other lists as
  // arrays, so "controls" becomes an object and "entries" an array.
  const Json fields = {{"byte", 255},
                       {"negative", -7},
                       {"big", std::uint64_t{18446744073709551615u}},
                       {"min", std::int64_t{-9223372036854775807 - 1}},
                       {"yes", true},
                       {"no", false},
                       {"none", nullptr},
                       {"empty", Json::array()},
                       {"entries", {"0:2 A", "b\"c"}},
                       {"controls", {{"1", "Agree"}, {"2", ""}}},
                       {"lists", Json::object()},
                       {"after", 0u}};
  EXPECT_EQ(out.str(), libraryLine(fields));
}

TEST(TranscriptLine, ADisabledTranscriptWritesNothing) {
  platform::Transcript none;
  none.line("x").add("text", "ignored").open("o").add("n", 1).close();
  none.write("y");
  EXPECT_FALSE(none.enabled());
}

}  // namespace
