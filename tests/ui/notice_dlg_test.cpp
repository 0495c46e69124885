// The notice screen: texts by language, the held-keys version label, Next and Cancel.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/headless/headless_window.h"
#include "tests/support/program_fixture.h"
#include "ui/notice_dlg.h"

namespace startup_test {
namespace {

using ui::CNoticeDlg;
namespace notice_ids = ui::notice_ids;

// The parameter is an array of five, so only a literal of four characters and its closing zero
// compiles. The closing zero is left out of the result.
std::array<std::uint8_t, 4> version(const char (&text)[5]) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
          static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

// The first byte goes between the two dots and the others follow the second, so 2KQ9 gives
// "Ver.2.KQ9". Where the zero falls matters: after 'A' the second dot is still written, but a zero
// in the first place ends the label at "Ver.".
TEST(NoticeVersionLabel, FollowsTheTemplateAndStopsAtAZeroByte) {
  EXPECT_EQ(ui::noticeVersionLabel(version("ABCD")), "Ver.A.BCD");
  EXPECT_EQ(ui::noticeVersionLabel(version("2KQ9")), "Ver.2.KQ9");
  EXPECT_EQ(ui::noticeVersionLabel({'A', 0, 0, 0}), "Ver.A.");
  EXPECT_EQ(ui::noticeVersionLabel({'A', 'B', 0, 0}), "Ver.A.B");
  EXPECT_EQ(ui::noticeVersionLabel({0, 0, 0, 0}), "Ver.");
}

TEST(NoticeScreen, EnglishTexts) {
  ScreenRig rig;
  CNoticeDlg dlg(rig.services, 200, version("2KQ9"));
  // The click is queued before doModal(), which takes its input from the script; Next ends the
  // screen with 1.
  rig.script.click("notice", notice_ids::kNext);
  EXPECT_EQ(dlg.doModal(), 1);
  Transcript t = rig.transcript();
  const Json* open = t.lastOpen("notice");
  // The pointer is null if the screen never opened, so this must stop the test before it is used.
  ASSERT_NE(open, nullptr);
  Json c = open->at("controls");
  EXPECT_EQ(c["1"], "Next");
  EXPECT_EQ(c["2"], "Cancel");
  EXPECT_EQ(c["1007"], "Please follow the instructions below, otherwise a system problem may occur.\n");
  EXPECT_EQ(c["1017"], std::string(res::Catalogue::builtIn().text(141)));
  EXPECT_EQ(c["1012"], "KV930   ");
  // Control 1018 is the version label. It is empty although the dialog was given a version,
  // because this test holds no keys.
  EXPECT_EQ(c["1018"], "");
  EXPECT_EQ(c["1019"], "");
  EXPECT_EQ(c["1011"], "");
  // The null default makes a missing focus entry fail the comparison instead of throwing.
  EXPECT_EQ(open->value("focus", Json()), "1");
}

TEST(NoticeScreen, JapaneseKeepsTheLayoutTextsAndShowsTheJapanesePrecautions) {
  ScreenRig rig;
  CNoticeDlg dlg(rig.services, 411, version("2KQ9"));
  rig.script.click("notice", notice_ids::kNext);
  EXPECT_EQ(dlg.doModal(), 1);
  Transcript t = rig.transcript();
  ASSERT_NE(t.lastOpen("notice"), nullptr);
  Json c = t.lastOpen("notice")->at("controls");
  EXPECT_EQ(c["1"], "次へ");
  EXPECT_EQ(c["2"], "ｷｬﾝｾﾙ");
  EXPECT_EQ(c["1007"], "以下の注意事項を守らないと、システムが故障する恐れがあります。");
  // Row 142 where the English screen shows row 141; comparing through the catalogue avoids a
  // second copy of the long text.
  EXPECT_EQ(c["1017"], std::string(res::Catalogue::builtIn().text(142)));
  EXPECT_EQ(c["1012"], "KV930   ");
}

// Languages 200 and 409 expect the same precautions font and 411 one of its own, while the model
// label's font is the same for all three.
TEST(NoticeScreen, FontsByLanguage) {
  struct Case {
    std::int32_t language;
    platform::FontSpec notice;
  } cases[] = {
      {411, {"ＭＳ Ｐゴシック", 13, 0, 600, 128}},
      {200, {"System", 16, 0, 900, 0}},
      {409, {"System", 16, 0, 900, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ScreenRig rig;
    CNoticeDlg dlg(rig.services, c.language, version("2KQ9"));
    // The fonts are checked in a callback, while the dialog's window is open. This flag shows that
    // the callback ran; without it the test could pass with nothing checked.
    bool inspected = false;
    rig.script.then("notice", command(notice_ids::kNext), [&] {
      auto* w = dynamic_cast<const platform::headless::HeadlessWindow*>(dlg.window());
      // A failed ASSERT leaves only the lambda, so the flag stays false and the check after
      // doModal() fails too.
      ASSERT_NE(w, nullptr);
      inspected = true;
      const auto& notice = w->control(notice_ids::kPrecautions)->font;
      // font is empty for a control that keeps the layout's font, so it is tested before it is
      // read.
      ASSERT_TRUE(notice.has_value());
      EXPECT_EQ(notice->face, c.notice.face);
      EXPECT_EQ(notice->heightPx, c.notice.heightPx);
      EXPECT_EQ(notice->weight, c.notice.weight);
      EXPECT_EQ(notice->charset, c.notice.charset);
      const auto& label = w->control(notice_ids::kModelLabel)->font;
      ASSERT_TRUE(label.has_value());
      EXPECT_EQ(label->face, "arial");
      EXPECT_EQ(label->heightPx, 17);
      EXPECT_EQ(label->weight, 600);
      EXPECT_EQ(label->charset, 0);
      EXPECT_FALSE(w->control(notice_ids::kHeading)->font.has_value()) << "the heading keeps the layout font";
    });
    EXPECT_EQ(dlg.doModal(), 1);
    EXPECT_TRUE(inspected);
  }
}

// Each key is missing in one case while the other two are held, so a screen that tested only two
// of them would fail.
TEST(NoticeScreen, VersionLabelOnlyWithAllThreeKeysHeldAsItOpens) {
  struct Case {
    platform::KeyState keys;
    const char* label;
  } cases[] = {
      {{true, true, true}, "Ver.A.BCD"},
      {{true, true, false}, ""},
      {{true, false, true}, ""},
      {{false, true, true}, ""},
      {{false, false, false}, ""},
  };
  for (const Case& k : cases) {
    ScreenRig rig;
    // The keys must be set before doModal(), since the screen reads them as it opens.
    rig.platform.setKeys(k.keys);
    CNoticeDlg dlg(rig.services, 200, version("ABCD"));
    // Keys pressed later change nothing: the state when the screen opened counts.
    rig.script.then("notice", command(notice_ids::kNext), [&] { rig.platform.setKeys({true, true, true}); });
    EXPECT_EQ(dlg.doModal(), 1);
    Transcript t = rig.transcript();
    ASSERT_NE(t.lastOpen("notice"), nullptr);
    // The "?" default matches no expected label, so a missing control fails even where the label
    // should be empty.
    EXPECT_EQ(t.lastOpen("notice")->at("controls").value("1018", "?"), k.label);
    EXPECT_EQ(t.events("keys").size(), 1u) << "the keyboard is read once";
  }
}

// The Cancel button, Escape and the close box must all end with 2, distinct from the 1 that Next
// gives. Each input gets a new rig, so no script or transcript carries over.
TEST(NoticeScreen, CancelGivesTheCancelResultWhicheverWay) {
  for (platform::UserInput input : {command(notice_ids::kCancel), escape(), closeBox()}) {
    ScreenRig rig;
    CNoticeDlg dlg(rig.services, 411, version("2KQ9"));
    rig.script.then("notice", input);
    EXPECT_EQ(dlg.doModal(), 2);
  }
}

}  // namespace
}  // namespace startup_test
