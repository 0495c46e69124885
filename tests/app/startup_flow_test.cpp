// The order of the start-up screens and how refusing one ends the program.
#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"

namespace startup_test {
namespace {

// Runs the program against scripted users and judges it by the transcript it leaves. Each case
// builds a fresh ProgramRun, writes the image, queues the answers in run.script and only then
// calls run.run(), since the answers must be waiting when a screen opens. The refusal tests share
// kRefusals; the last test accepts both screens and reads the message box that follows.
struct Refusal {
  const char* name;
  platform::UserInput input;
};

const Refusal kRefusals[] = {
    {"button 2", command(2)},
    {"Escape", escape()},
    {"close box", closeBox()},
};

TEST(StartupFlow, RefusingTheTermsEndsBeforeTheNoticeAndTheScan) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    ProgramRun run;
    writeImage({});
    run.script.then("terms", r.input);
    EXPECT_EQ(run.run(), 0);
    Transcript t = run.transcript();
    EXPECT_EQ(t.screensOpened(), std::vector<std::string>{"terms"});
    EXPECT_TRUE(t.events("cdb").empty());
    EXPECT_TRUE(t.events("msgbox").empty());
    EXPECT_EQ(t.events("quit").size(), 1u);
  }
}

TEST(StartupFlow, RefusingTheNoticeEndsBeforeTheScan) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    ProgramRun run;
    writeImage({});
    run.script.click("terms", 1).then("notice", r.input);
    EXPECT_EQ(run.run(), 0);
    Transcript t = run.transcript();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(t.screensOpened(), (std::vector<std::string>{"terms", "notice"}));
    EXPECT_TRUE(t.events("cdb").empty());
    EXPECT_TRUE(t.events("msgbox").empty());
  }
}

TEST(StartupFlow, NoDriveMessageFollowsTheLanguagePickedOnTheTerms) {
  // A pick outweighs the locale: 0411 alone gives the Japanese text, 0411 with position 0 the
  // English one.
  struct Case {
    const char* locale;
    int pick;  // list position picked on the terms screen, -1 for none
    const char* startsWith;
  } cases[] = {
      {"0411", -1, "該当ドライブが見つかりませんでした。\r\n"},
      {"0411", 0, "No target drive is found.\r\n"},
      {"0409", -1, "No target drive is found.\r\n"},
      {"0409", 1, "該当ドライブが見つかりませんでした。\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " pick " + std::to_string(c.pick));
    ProgramRun run(c.locale);
    writeImage({});
    if (c.pick >= 0) {
      // The lambda runs during run.run(), after this block has ended, so it must hold the number
      // by value.
      int pick = c.pick;
      run.script.act("terms", [pick](platform::Dialog& d) { d.comboSelect(1016, pick); })
          .then("terms", command(1016, platform::Notify::SelChange));
    }
    run.script.click("terms", 1).click("notice", 1);
    EXPECT_EQ(run.run(), 0);
    Transcript t = run.transcript();
    EXPECT_EQ(t.screensOpened(), (std::vector<std::string>{"terms", "notice"}));
    auto boxes = t.events("msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["caption"], "Updater");
    EXPECT_EQ(boxes[0]["icon"], "exclamation");
    // rfind from position 0 can match only at the start, which makes this a prefix test; the rest
    // of the text is left open.
    EXPECT_EQ(boxes[0]["text"].get<std::string>().rfind(c.startsWith, 0), 0u) << boxes[0]["text"];
    EXPECT_FALSE(boxes[0].contains("detail")) << "a box without a detail keeps its line as it was";
  }
}

}  // namespace
}  // namespace startup_test
