// The keys of a prompt as the terminal sends them: a line with its editing, and the keys that act at
// once.
#include <gtest/gtest.h>

#include "platform/text/line_editor.h"

namespace platform::text {
namespace {

struct Fed {
  std::vector<KeyEvent> events;
  std::string echo;
};

// Feeds `bytes`; `pause` after the whole of it stands for no further byte coming soon.
Fed feed(LineEditor& editor, const std::string& bytes, bool pause = true) {
  Fed fed;
  for (char c : bytes)
    if (auto e = editor.feed(static_cast<unsigned char>(c), fed.echo)) fed.events.push_back(*e);
  if (pause)
    if (auto e = editor.timeout()) fed.events.push_back(*e);
  return fed;
}

std::string describe(const std::vector<KeyEvent>& events) {
  static const char* names[] = {"line", "esc", "close", "pgdn", "pgup", "redraw"};
  std::string out;
  for (const KeyEvent& e : events) {
    if (!out.empty()) out += ' ';
    out += names[e.kind];
    if (e.kind == KeyEvent::Line) out += "(" + e.line + ")" + (e.dropped ? "!" : "");
  }
  return out;
}

TEST(LineEditor, KeysBecomeLinesAndKeysThatActAtOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string events;
    std::string echo;
  };
  const Case cases[] = {
      {"a choice", "a\r", "line(a)", "a\n"},
      {"Enter alone", "\r", "line()", "\n"},
      {"a line feed ends a line too", "+sa u\n", "line(+sa u)", "+sa u\n"},
      {"backspace and delete take back a key", "ab\x7f\x08" "c\r", "line(c)", "ab\b \b\b \bc\n"},
      {"Ctrl+U starts the line again", "xyz\x15" "q\r", "line(q)", "xyz\b \b\b \b\b \bq\n"},
      {"Esc alone", "\x1b", "esc", ""},
      {"Esc throws away the line typed so far", "ab\x1b", "esc", "ab"},
      {"Alt+key is Esc", "\x1bx", "esc", ""},
      {"Page Down and Page Up", "\x1b[6~\x1b[5~", "pgdn pgup", ""},
      {"Space on an empty line pages", " ", "pgdn", ""},
      {"a space within a line is a space", "double 1\r", "line(double 1)", "double 1\n"},
      {"arrow keys do nothing", "\x1b[A\x1bOBa\r", "line(a)", "a\n"},
      {"Ctrl+D on an empty line is the close box", "\x04", "close", ""},
      {"Ctrl+D within a line does nothing", "a\x04\r", "line(a)", "a\n"},
      {"Ctrl+L shows the screen again", "\x0c", "redraw", ""},
      // A line that lost characters is refused ("!"), not taken for what is left: an empty one would be Enter.
      {"other control keys and non-ASCII bytes are left out", std::string("a\x01\x02\xe3\x81\x82\r"), "line(a)!", "a\n"},
      {"a line of Japanese alone is no Enter", "いいえ\r", "line()!", "\n"},
      {"nor is a line of control characters", "\x01\x02\x7f\r", "line()!", "\n"},
      {"full-width letters and digits are their ASCII forms", "ｃ１Ａ\r", "line(c1A)", "c1A\n"},
      {"full-width punctuation is no choice", "！\r", "line()!", "\n"},
      {"a broken character is left out, what follows it kept", "\xe3" "a\r", "line(a)!", "a\n"},
      {"Ctrl+U forgets what was left out as well", "い\x15" "a\r", "line(a)", "a\n"},
  };
  for (const Case& c : cases) {
    LineEditor editor;
    const Fed fed = feed(editor, c.bytes);
    EXPECT_EQ(describe(fed.events), c.events) << c.name;
    EXPECT_EQ(fed.echo, c.echo) << c.name;
  }
}

TEST(LineEditor, AnEscWaitsForWhatFollowsBeforeItCounts) {
  LineEditor editor;
  std::string echo;
  EXPECT_FALSE(editor.feed(0x1b, echo));
  EXPECT_TRUE(editor.pendingEscape());
  // The rest of Page Down arrives a moment later: still Page Down, not Esc.
  EXPECT_FALSE(editor.feed('[', echo));
  EXPECT_FALSE(editor.timeout());
  EXPECT_FALSE(editor.feed('6', echo));
  const auto key = editor.feed('~', echo);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->kind, KeyEvent::PageDown);
  EXPECT_FALSE(editor.pendingEscape());
}

TEST(LineEditor, ANewPromptForgetsWhatWasTypedBefore) {
  LineEditor editor;
  feed(editor, "abc", false);
  EXPECT_EQ(editor.line(), "abc");
  editor.reset();
  EXPECT_EQ(describe(feed(editor, "d\r").events), "line(d)");
  // A line is never longer than what a prompt takes.
  LineEditor flood;
  const Fed fed = feed(flood, std::string(1000, 'x') + "\r");
  ASSERT_EQ(fed.events.size(), 1u);
  EXPECT_EQ(fed.events[0].line.size(), 200u);
}

}  // namespace
}  // namespace platform::text
