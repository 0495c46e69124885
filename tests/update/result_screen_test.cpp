// The result screen: what each outcome shows, in both languages, and the pause before the power-cycle
// advice.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/update_rig.h"
#include "update/result_dlg.h"

namespace {

using rig::Rig;

// Takes exactly four characters: a literal such as "2KQ9" is five with its terminator, which is
// dropped.
std::array<char, 4> rev(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

struct Shown {
  std::string line, message, button;
  rig::Json focus;
  std::uint64_t openedAt = 0;
};

Shown showResult(Rig& r, std::uint8_t status, int language, std::array<char, 4> newRev = rev("2KQ9"),
                 std::array<char, 4> oldRev = rev("1000")) {
  scsi::UpdateStatus s;
  s.set(status);
  r.script.click("result", 1);
  update::CResultDlg dlg(r.services, s, language, newRev, oldRev);
  dlg.doModal();
  // Taken from the transcript's opening line, so the values are those the screen opened with, not
  // those left at the end.
  const rig::Json open = r.opened("result");
  return {open["controls"]["1006"], open["controls"]["1009"], open["controls"]["1"], open["focus"], open["t"]};
}

TEST(ResultScreen, EachOutcomeInBothLanguages) {
  const res::Catalogue& cat = res::Catalogue::builtIn();
  const std::string layoutMessage(res::layout(res::kLayoutResult).controls[1].text);
  const std::string blank(23, ' ');
  struct Case {
    std::uint8_t status;
    int language;
    std::string line, message, button;
  };
  const std::string quit(cat.text(129)), ok(cat.text(139));
  // Status 0 puts a point after the first character and drops the fourth: "1000" gives 1.00,
  // "2KQ9" gives 2.KQ. Other codes appear in lowercase hex without padding: 221 is 13 * 16 + 13,
  // so 0xdd, and 12 is 0xc. Here 221 has texts of its own, while the other errors share 134 for
  // language 411 and 135 for 200.
  const Case cases[] = {
      {0, 411, "  Ver.1.00-->Ver.2.KQ  ", layoutMessage, "終了"},
      {0, 200, "  Ver.1.00-->Ver.2.KQ  ", std::string(cat.text(128)), quit},
      {221, 411, "Error code 0xdd", std::string(cat.text(164)), ok},
      {221, 409, "Error code 0xdd", std::string(cat.text(165)), quit},
      {51, 411, "Error code 0x33", std::string(cat.text(134)), ok},
      {51, 200, "Error code 0x33", std::string(cat.text(135)), quit},
      {170, 200, "Error code 0xaa", std::string(cat.text(135)), quit},
      {255, 200, "Error code 0xff", std::string(cat.text(135)), quit},
      {12, 200, "Error code 0xc", std::string(cat.text(135)), quit},
      {1, 411, "Error code 0x1", std::string(cat.text(134)), ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " / " + std::to_string(c.language));
    // A new rig per case, since `opened` returns the first opening in a transcript.
    Rig r;
    const Shown shown = showResult(r, c.status, c.language);
    EXPECT_EQ(shown.line, c.line);
    EXPECT_EQ(shown.message, c.message);
    EXPECT_EQ(shown.button, c.button);
    EXPECT_EQ(shown.focus, "1") << "the one button has the focus, whatever the outcome";
    EXPECT_TRUE(r.events("wait").empty());
  }
  // Pins the text itself, as the first case compares the screen only with what the layout holds.
  EXPECT_EQ(layoutMessage, "アップデートが完了しました。\r\n電源を入れなおしてください。");
}

TEST(ResultScreen, ADriveThatStoppedAnsweringShowsTheAdviceOnlyAfter30Seconds) {
  const res::Catalogue& cat = res::Catalogue::builtIn();
  for (std::uint8_t status : {std::uint8_t{4}, std::uint8_t{130}}) {
    for (int language : {411, 200}) {
      SCOPED_TRACE(std::to_string(status) + " / " + std::to_string(language));
      Rig r;
      const Shown shown = showResult(r, status, language);
      // Blank, but as wide as the version line of a success: 2 + 8 + 3 + 8 + 2 = 23.
      EXPECT_EQ(shown.line, std::string(23, ' '));
      EXPECT_EQ(shown.message, cat.pair(153, 154, language));
      EXPECT_EQ(shown.button, language == 411 ? "OK" : "Quit");
      // The opening is stamped after the pause, so the wait comes before the screen and not while
      // it is shown.
      EXPECT_GE(shown.openedAt, 30000u);
      // Stops here unless exactly one wait was logged, since the next line takes element 0.
      ASSERT_EQ(r.events("wait").size(), 1u);
      EXPECT_EQ(r.events("wait")[0]["ms"], 30000);
    }
  }
}

TEST(ResultScreen, VersionLineFollowsTheCopyRules) {
  struct Case {
    std::array<char, 4> newRev, oldRev;
    std::string line;
  };
  // A null character ends the whole line, not just its own revision: with 'A' and then a null, the
  // arrow, the new revision and the closing spaces are all lost.
  const Case cases[] = {
      {rev("EFGH"), rev("ABCD"), "  Ver.A.BC-->Ver.E.FG  "},
      {rev("EFGH"), rev("ABCX"), "  Ver.A.BC-->Ver.E.FG  "},  // the fourth character never shows
      {rev("EFGH"), {'A', '\0', 'C', 'D'}, "  Ver.A."},         // a short old revision ends the line
      {{'E', 'F', '\0', 'H'}, rev("ABCD"), "  Ver.A.BC-->Ver.E.F"},
      {rev("EFGH"), {'\0', 'B', 'C', 'D'}, "  Ver."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(update::CResultDlg::lineFor(0, c.newRev, c.oldRev), c.line);
  }
}

}  // namespace
