/*
 * Checks the dialog layouts and the embedded icon as plain data, without opening a window. The
 * tests fetch a layout by its number, and control() finds a single control in it by id. First come
 * the properties the layouts share, then the ids and default buttons, then the particular controls
 * whose kind, style or text is fixed. One label is compared with the text catalogue, so the two
 * sources have to be changed together.
 */
#include <gtest/gtest.h>

#include <set>

#include "res/catalogue.h"
#include "res/layouts.h"

namespace {

// Searches in layout order and returns a pointer into the layout itself, or null when no control
// has the id. The first match is enough, because ids are checked to be unique within a layout
// below.
const res::ControlSpec* control(const res::LayoutSpec& l, int id) {
  for (const auto& c : l.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

TEST(Layouts, EveryLayoutExistsWithItsFontAndTitle) {
  struct Case {
    int id;
    std::string_view title;
    int w, h;
  };
  const Case cases[] = {{2, "Updater", 251, 181},  {100, "", 218, 55}, {102, "Updater", 251, 183},
                        {133, "Updater", 251, 181}, {134, "", 130, 87}, {135, "", 147, 102}};
  for (const Case& c : cases) {
    const res::LayoutSpec& l = res::layout(c.id);
    EXPECT_EQ(l.id, c.id);
    EXPECT_EQ(l.title, c.title) << c.id;
    EXPECT_EQ(l.w, c.w) << c.id;
    EXPECT_EQ(l.h, c.h) << c.id;
    EXPECT_EQ(l.fontFace, "ＭＳ Ｐゴシック");
    EXPECT_EQ(l.fontPoints, 9);
    // The two style flags have to be exact opposites, decided by the title: layout 100 has an
    // empty title, so it needs kNoTitleBar set and kTitleBar clear.
    EXPECT_EQ((l.style & res::kTitleBar) != 0, !c.title.empty()) << c.id;
    EXPECT_EQ((l.style & res::kNoTitleBar) != 0, c.title.empty()) << c.id;
  }
  EXPECT_TRUE(res::layout(2).style & res::kVisibleOnCreate);
  EXPECT_TRUE(res::layout(2).style & res::kTaskbarEntry);
  EXPECT_FALSE(res::layout(102).style & res::kTaskbarEntry);
}

TEST(Layouts, ControlIdsAreUniqueAndOneDefaultButtonEach) {
  struct Case {
    int layout;
    int defaultButton;
  };
  for (const Case c : {Case{2, 1}, Case{100, 1}, Case{102, 2}, Case{133, 1}, Case{134, 1014}, Case{135, 1}}) {
    const res::LayoutSpec& l = res::layout(c.layout);
    std::set<int> ids;
    int defaults = 0;
    for (const auto& ctl : l.controls) {
      // Controls with kNoId are left out, since several in one layout may share that value.
      if (ctl.id != res::kNoId) {
        // insert() reports false in `second` when the id is already in the set, which is how a
        // duplicate is found.
        EXPECT_TRUE(ids.insert(ctl.id).second) << c.layout << "/" << ctl.id;
      }
      if (ctl.style & res::kDefaultButton) {
        ++defaults;
        EXPECT_EQ(ctl.id, c.defaultButton) << c.layout;
        EXPECT_EQ(ctl.kind, res::ControlKind::Button);
      }
    }
    // The check inside the loop does not run for a layout without a default button, so the count
    // is needed to catch that case as well as a second one.
    EXPECT_EQ(defaults, 1) << c.layout;
  }
}

TEST(Layouts, ControlsTheScreensRelyOn) {
  const auto* combo = control(res::layout(2), 1016);
  ASSERT_TRUE(combo);
  EXPECT_EQ(combo->kind, res::ControlKind::DropDownList);
  // The entries are separated by a line feed and the list is sorted, so the order in this text is
  // not the order on screen: English is shown first.
  EXPECT_EQ(combo->text, "Japanese\nEnglish");
  EXPECT_TRUE(combo->style & res::kSorted);

  const auto* edit = control(res::layout(2), 1000);
  ASSERT_TRUE(edit);
  const std::uint32_t editStyle = res::kMultiLine | res::kReadOnly | res::kVScroll | res::kBorder | res::kNoTabStop;
  // Comparing with the whole mask asks for all five flags. A plain truth test of the masked value
  // would pass with a single one set.
  EXPECT_EQ(edit->style & editStyle, editStyle);

  const auto* prompt = control(res::layout(2), 1013);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->text, res::Catalogue::builtIn().text(137));

  const auto* list = control(res::layout(102), 1001);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->kind, res::ControlKind::ListBox);
  EXPECT_TRUE(list->style & res::kNoIntegralHeight);
  EXPECT_TRUE(list->style & res::kNotify);

  const auto* scan = control(res::layout(102), 1002);
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->style & res::kHidden);

  EXPECT_EQ(control(res::layout(133), 1017)->text, "注意");
  EXPECT_TRUE(control(res::layout(133), 1007)->style & res::kCentred);
  EXPECT_EQ(control(res::layout(134), 1003)->kind, res::ControlKind::ProgressBar);

  const auto& version = res::layout(100);
  ASSERT_FALSE(version.controls.empty());
  // Controls of the version dialog are addressed by position here, so the icon has to stay first
  // and the line of text second.
  EXPECT_EQ(version.controls[0].kind, res::ControlKind::Icon);
  EXPECT_EQ(version.controls[0].text, "128");
  EXPECT_EQ(version.controls[1].text, res::fixed::kVersionDialogLine1);
}

TEST(Icon, TheSvgArtworkIsEmbedded) {
  const auto svg = res::iconSvg();
  ASSERT_GT(svg.size(), 4u);
  const std::string_view text(reinterpret_cast<const char*>(svg.data()), svg.size());
  EXPECT_NE(text.find("<svg"), std::string_view::npos);
  // The opening tag alone would also be found in artwork that was cut off, so the closing tag is
  // looked for too.
  EXPECT_NE(text.find("</svg>"), std::string_view::npos) << "the artwork is embedded whole";
}

}  // namespace
