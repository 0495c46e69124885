// The terms screen: texts by language, the language list and what it writes, the terms texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/headless/headless_window.h"
#include "tests/support/program_fixture.h"
#include "ui/terms_dlg.h"

namespace startup_test {
namespace {

using platform::Notify;
using ui::CTermsDlg;
namespace terms_ids = ui::terms_ids;

// Runs the modal terms screen on a headless platform and checks its texts, its language list, the
// language code it writes back and its result. A test fixes the rig's texts and starting code
// first, since the screen loads them on opening, then queues scripted inputs and calls doModal,
// which plays them. A step's callback runs before that step's input is delivered, so it sees the
// state left by the earlier steps and can change the list selection that the input then acts on.
// The code lives in the rig, outside the dialog, so it can still be read after the screen has
// closed.
constexpr const char* kJapaneseTerms = "Japanese terms\r\nsecond paragraph";
constexpr const char* kEnglishTerms = "English terms\r\nsecond paragraph";
// Written out in full, so a change of wording in the catalogue fails the English checks.
constexpr const char* kPromptEnglish =
    "If you agree with the term this license, click \"Agree\" to update the firmware. If you do not "
    "agree, click \"Cancel\".";

// Terms text 141 is the Japanese one and 142 the English one. Both are replaced by short texts
// here, before the dialog exists, and a test that needs one missing or different changes the
// catalogue after this constructor and before doModal.
struct TermsRig : ScreenRig {
  explicit TermsRig(std::int32_t lang) : ScreenRig(), language(lang) {
    catalogue.setTerms(141, kJapaneseTerms);
    catalogue.setTerms(142, kEnglishTerms);
  }
  // The dialog writes the chosen code here: 411 for Japanese and 200 once English is taken from
  // the list. An English system may start with 409.
  std::int32_t language;
};

void expectEnglish(CTermsDlg& d) {
  EXPECT_EQ(d.text(terms_ids::kAgree), "Agree");
  EXPECT_EQ(d.text(terms_ids::kRefuse), "Cancel");
  EXPECT_EQ(d.text(terms_ids::kPrompt), kPromptEnglish);
  EXPECT_EQ(d.text(terms_ids::kTermsText), kEnglishTerms);
}

void expectJapanese(CTermsDlg& d) {
  EXPECT_EQ(d.text(terms_ids::kAgree), "はい");
  EXPECT_EQ(d.text(terms_ids::kRefuse), "いいえ");
  // The expected text comes from the built-in catalogue, so this shows that entry 137 is used but
  // does not notice a change in its wording.
  EXPECT_EQ(d.text(terms_ids::kPrompt), std::string(res::Catalogue::builtIn().text(137)));
  EXPECT_EQ(d.text(terms_ids::kTermsText), kJapaneseTerms);
}

TEST(TermsScreen, JapaneseSystemOpensInJapaneseAndPickingEnglishSwitchesEverything) {
  TermsRig rig(411);
  CTermsDlg dlg(rig.services, rig.language);
  // The checks run while the screen is open and before the notification arrives, so they describe
  // the screen exactly as it opened.
  rig.script
      .then("terms", command(1016, Notify::Clicked),
            [&] {
              expectJapanese(dlg);
              // List index 0 is English and index 1 is Japanese.
              EXPECT_EQ(dlg.comboSelection(terms_ids::kLanguageList), 1);
              EXPECT_EQ(dlg.text(terms_ids::kModelLabel), "KV930   ");
              EXPECT_EQ(dlg.focus(), terms_ids::kAgree);
              // The selection changes here, and the SelChange notification follows as a step of
              // its own.
              dlg.comboSelect(terms_ids::kLanguageList, 0);
            })
      .then("terms", command(1016, Notify::SelChange))
      .then("terms", command(terms_ids::kAgree), [&] {
        // The code is already written while the screen is open, before Agree is pressed.
        EXPECT_EQ(rig.language, 200);
        expectEnglish(dlg);
        EXPECT_EQ(dlg.comboSelection(terms_ids::kLanguageList), 0);
        EXPECT_EQ(dlg.text(terms_ids::kModelLabel), "KV930   ");
      });
  EXPECT_EQ(dlg.doModal(), 1);
  EXPECT_EQ(rig.language, 200);
  // Without this check, a step that was not reached would leave its expectations unrun and the
  // test would still pass.
  EXPECT_TRUE(rig.script.done());
}

// The model label's font, or nothing while it keeps the layout font.
std::optional<platform::FontSpec> labelFont(CTermsDlg& d) {
  // The cast gives null when the window is not a headless one, and the function then reports no
  // font. The label itself must exist in the layout, because its pointer is used without a test.
  auto* w = dynamic_cast<const platform::headless::HeadlessWindow*>(d.window());
  return w ? w->control(terms_ids::kModelLabel)->font : std::nullopt;
}

TEST(TermsScreen, ModelLabelInTheLabelFontWhateverTheLanguage) {
  for (std::int32_t language : {411, 409}) {
    SCOPED_TRACE(language);
    TermsRig rig(language);
    CTermsDlg dlg(rig.services, rig.language);
    rig.script.then("terms", command(terms_ids::kAgree), [&] {
      std::optional<platform::FontSpec> font = labelFont(dlg);
      // A failed ASSERT leaves only this callback, before the empty optional is read; the Agree
      // input still has to close the screen.
      ASSERT_TRUE(font.has_value());
      EXPECT_EQ(font->face, "arial");
      EXPECT_EQ(font->heightPx, 17);
      EXPECT_EQ(font->weight, 600);
      EXPECT_EQ(font->charset, 0);
      EXPECT_EQ(dlg.text(terms_ids::kModelLabel), "KV930   ");
    });
    EXPECT_EQ(dlg.doModal(), 1);
  }
}

TEST(TermsScreen, AnEnglishSystemKeepsItsCodeUntilTheListIsUsed) {
  TermsRig rig(409);
  CTermsDlg dlg(rig.services, rig.language);
  rig.script.then("terms", command(terms_ids::kAgree), [&] {
    expectEnglish(dlg);
    EXPECT_EQ(dlg.comboSelection(terms_ids::kLanguageList), 0);
  });
  EXPECT_EQ(dlg.doModal(), 1);
  // Opening in English and agreeing does not turn 409 into 200; that takes a notification from the
  // list.
  EXPECT_EQ(rig.language, 409);
}

// Each row opens the screen with one code, optionally moves the selection, sends one notification
// and then refuses. For example, 409 opens with index 0 selected, so a plain KillFocus rewrites
// the code to 200, while 411 with DblClick stays 411 because index 1 is still selected.
TEST(TermsScreen, EveryListNotificationRewritesTheCode) {
  // Re-selecting, closing the list or leaving it runs the change again with the selection as it is.
  struct Case {
    std::int32_t start;
    Notify notify;
    int select;  // -1: leave the selection as the screen made it
    std::int32_t expected;
  } cases[] = {
      {409, Notify::KillFocus, -1, 200}, {409, Notify::CloseUp, -1, 200},
      {409, Notify::DblClick, -1, 200},  {411, Notify::DblClick, -1, 411},
      {200, Notify::SelChange, 1, 411},  {411, Notify::CloseUp, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " notify " << static_cast<int>(c.notify));
    TermsRig rig(c.start);
    CTermsDlg dlg(rig.services, rig.language);
    rig.script.then("terms", command(1016, c.notify), [&] {
      // This has to happen in the callback, before the notification is delivered, because the
      // dialog reads the selection when it handles the notification.
      if (c.select >= 0) dlg.comboSelect(terms_ids::kLanguageList, c.select);
    });
    rig.script.then("terms", command(terms_ids::kRefuse), [&] {
      EXPECT_EQ(rig.language, c.expected);
      if (c.expected == 411) expectJapanese(dlg);
      else expectEnglish(dlg);
    });
    EXPECT_EQ(dlg.doModal(), 2);
    // Refusing does not undo the language change: the result is 2, yet the new code stays in the
    // rig.
    EXPECT_EQ(rig.language, c.expected);
  }
}

TEST(TermsScreen, RefusingGivesTheCancelResultWhicheverWay) {
  for (platform::UserInput input : {command(terms_ids::kRefuse), escape(), closeBox()}) {
    TermsRig rig(411);
    CTermsDlg dlg(rig.services, rig.language);
    rig.script.then("terms", input);
    EXPECT_EQ(dlg.doModal(), 2);
    // No list notification was sent, so the starting code is untouched.
    EXPECT_EQ(rig.language, 411);
  }
}

TEST(TermsScreen, EnterAgrees) {
  TermsRig rig(409);
  CTermsDlg dlg(rig.services, rig.language);
  rig.script.then("terms", {platform::UserInput::Enter, 0, Notify::Clicked});
  EXPECT_EQ(dlg.doModal(), 1);
}

TEST(TermsScreen, TermsTextEndsAtAZeroByteAndNeverReadsPastItsSize) {
  TermsRig rig(409);
  // The explicit length keeps the zero byte inside the string: 7 + 2 + 4 characters, the zero,
  // then 6 more make 20. A plain literal would stop at the zero, and the hidden part would not be
  // there to leave out.
  rig.catalogue.setTerms(142, std::string("visible\r\npart\0hidden", 20));
  rig.catalogue.setTerms(141, "abc");  // shown whole: three bytes, nothing after them
  CTermsDlg dlg(rig.services, rig.language);
  rig.script
      .then("terms", command(1016, Notify::SelChange),
            [&] {
              EXPECT_EQ(dlg.text(terms_ids::kTermsText), "visible\r\npart");
              dlg.comboSelect(terms_ids::kLanguageList, 1);
            })
      .then("terms", command(terms_ids::kAgree), [&] { EXPECT_EQ(dlg.text(terms_ids::kTermsText), "abc"); });
  EXPECT_EQ(dlg.doModal(), 1);
}

TEST(TermsScreen, MissingTermsTextAtOpeningLeavesAWorkingScreen) {
  TermsRig rig(409);
  // Only the English text is removed, so opening with 409 fails to find its terms while a later
  // change to Japanese succeeds.
  rig.catalogue.removeTerms(142);
  CTermsDlg dlg(rig.services, rig.language);
  rig.script
      .then("terms", command(1016, Notify::KillFocus),
            [&] {
              EXPECT_EQ(dlg.text(terms_ids::kTermsText), "");
              // With the terms missing, opening leaves the list without a selection and the model
              // label without text or font, though the buttons are already in English.
              EXPECT_EQ(dlg.comboSelection(terms_ids::kLanguageList), -1);
              EXPECT_EQ(dlg.text(terms_ids::kModelLabel), "");
              EXPECT_FALSE(labelFont(dlg).has_value()) << "the label keeps the layout font";
              EXPECT_EQ(dlg.text(terms_ids::kAgree), "Agree");
            })
      // Nothing selected counts as Japanese, whose text exists.
      .then("terms", command(terms_ids::kAgree), [&] {
        EXPECT_EQ(rig.language, 411);
        expectJapanese(dlg);
        EXPECT_EQ(dlg.text(terms_ids::kModelLabel), "") << "a language change leaves the label alone";
      });
  EXPECT_EQ(dlg.doModal(), 1);
  auto boxes = rig.transcript().events("msgbox");
  // One box in total: the opening reports the missing text, and the change to Japanese finds text
  // 141 and adds none. The ASSERT also protects the reads of the first element below.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"], "Updater");
  EXPECT_EQ(boxes[0]["icon"], "information");
  EXPECT_EQ(boxes[0]["text"], "NO License DATA");
}

TEST(TermsScreen, MissingTermsTextOnALanguageChangeKeepsTheOldText) {
  TermsRig rig(411);
  rig.catalogue.removeTerms(142);
  CTermsDlg dlg(rig.services, rig.language);
  rig.script
      .then("terms", command(1016, Notify::SelChange), [&] { dlg.comboSelect(terms_ids::kLanguageList, 0); })
      .then("terms", command(1016, Notify::CloseUp))
      .then("terms", command(terms_ids::kAgree), [&] {
        // The code, the buttons and the selection move to English even though its terms are
        // missing; only the terms text stays as it was.
        EXPECT_EQ(rig.language, 200);
        EXPECT_EQ(dlg.text(terms_ids::kAgree), "Agree");
        EXPECT_EQ(dlg.text(terms_ids::kTermsText), kJapaneseTerms);
        EXPECT_EQ(dlg.comboSelection(terms_ids::kLanguageList), 0);
      });
  EXPECT_EQ(dlg.doModal(), 1);
  // SelChange and CloseUp each run the change with index 0 selected, so each looks for text 142
  // again and reports it missing.
  EXPECT_EQ(rig.transcript().events("msgbox").size(), 2u) << "once for each change to English";
}

}  // namespace
}  // namespace startup_test
