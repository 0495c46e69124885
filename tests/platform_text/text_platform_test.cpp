// The terminal back end on a pseudo-terminal: screens as they print, the prompt and what typing at
// it does, keys dropped while the program waits, Ctrl+C, message boxes, the progress line, the
// spinner and a terminal that hangs up.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "platform/held_signals.h"
#include "platform/headless/headless_platform.h"
#include "platform/text/text_platform.h"
#include "pty_rig.h"
#include "tests/platform/probe_dialog.h"

namespace platform::text {
namespace {

using platform::testing::ProbeDialog;
using testing::ListTypist;
using testing::plain;
using testing::PtyRig;

// The back end on the rig's terminal, scripted by `typist` in virtual time (or, without one, the
// user at the terminal in real time), with its transcript kept.
struct TextRig {
  explicit TextRig(PtyRig& pty, Typist* typist = nullptr, std::string codeset = "UTF-8",
                   std::string localeId = "0409") {
    TextOptions o;
    o.inFd = pty.program();
    o.outFd = pty.output();
    o.typist = typist;
    o.clock = typist ? &clock : nullptr;
    o.codeset = std::move(codeset);
    o.localeId = std::move(localeId);
    platform = std::make_unique<TextPlatform>(o);
    platform->setTranscript(Transcript(out, platform->clock()));
  }
  headless::VirtualClock clock;
  std::ostringstream out;
  std::unique_ptr<TextPlatform> platform;
};

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The main screen's buttons and a list of two drives.
void twoDrives(ProbeDialog& d) {
  d.setText(1, "Update");
  d.setText(2, "Cancel");
  d.listAppend(1001, "SCSI Port0 ID2 KOLVAR  KV930             Ver.1.00 ");
  d.listAppend(1001, "SCSI Port1 ID3 KOLVAR  KV930             Ver.1.02 ");
}

TEST(TextPlatform, AScreenPrintsItsTextsInReadingOrderItsNumberedListAndItsChoices) {
  PtyRig pty;
  ASSERT_TRUE(pty.ok());
  ListTypist typist(pty);
  typist.turns = {{"2\r", 1}, {"u\r", 1}};
  TextRig rig(pty, &typist);
  ProbeDialog dlg(*rig.platform, res::kLayoutMain, "main");
  dlg.init = [](ProbeDialog& d) {
    twoDrives(d);
    d.setText(1008, "The following drives are found. Select the target drive, then click \"Update\".");
    d.setText(1012, "KV930   ");
    d.appendSystemMenuItem(16, "Version information(Updater) (&A)...");
    d.setFocus(2);
    return false;
  };
  int picked = -1;
  dlg.command = [&picked](ProbeDialog& d, int id, Notify notify) {
    if (id == 1001 && notify == Notify::SelChange) picked = d.listSelection(1001);
  };
  EXPECT_EQ(dlg.doModal(), 1);
  EXPECT_EQ(picked, 1) << "the entry typed is the one picked";
  const std::string shown = plain(pty.finish());
  const std::string screen =
      "\n=== Updater ===\n" + std::string(72, ' ') + "KV930   \n" +
      "The following drives are found. Select the target drive, then click \"Update\".\n"
      "  [1] SCSI Port0 ID2 KOLVAR  KV930             Ver.1.00 \n"
      "  [2] SCSI Port1 ID3 KOLVAR  KV930             Ver.1.02 \n"
      "[u] Update  [c] Cancel (Enter, Esc)  [1-2] pick from the list  [a] Version\n"
      "information(Updater) (A)...  [?] help\n";
  EXPECT_EQ(shown.substr(0, screen.size()), screen);
  // After the pick the list shows it, and the prompt comes again.
  EXPECT_NE(shown.find("> 2\n  [1] SCSI Port0 ID2 KOLVAR  KV930             Ver.1.00 \n"
                       "* [2] SCSI Port1 ID3 KOLVAR  KV930             Ver.1.02 \n[u] Update"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("> u\n"), std::string::npos);
}

// A change to the list shows it again once, at the next prompt; the prompts after that, with nothing
// changed, do not print it again.
TEST(TextPlatform, AListChangedOnceIsPrintedAgainOnceNotAtEveryPrompt) {
  PtyRig pty;
  ASSERT_TRUE(pty.ok());
  ListTypist typist(pty);
  typist.turns = {{"2\r", 1}, {"zz\r", 1}, {"+s\r", 1}, {"u\r", 1}};
  TextRig rig(pty, &typist);
  ProbeDialog dlg(*rig.platform, res::kLayoutMain, "main");
  dlg.init = [](ProbeDialog& d) {
    twoDrives(d);
    return true;
  };
  dlg.command = [](ProbeDialog&, int, Notify) {};
  EXPECT_EQ(dlg.doModal(), 1);
  const std::string shown = plain(pty.finish());
  EXPECT_EQ(count(shown, "[2] SCSI Port1 ID3"), 2u) << shown;  // as the screen opened, and once picked
  EXPECT_EQ(count(shown, "* [2] SCSI Port1 ID3"), 1u) << shown;
  EXPECT_EQ(count(shown, "\n> "), 4u) << shown;
}

TEST(TextPlatform, ATextLongerThanTheTerminalIsPagedAndTheChoicesStandBelowIt) {
  PtyRig pty(80, 12);
  ListTypist typist(pty);
  typist.turns = {{" ", 1}, {"\x1b[6~", 1}, {"\x1b[5~", 1}, {"a\r", 1}};
  TextRig rig(pty, &typist);
  ProbeDialog dlg(*rig.platform, res::kLayoutTerms, "terms");
  std::string terms;
  for (int i = 1; i <= 30; ++i) terms += "line " + std::to_string(i) + "\r\n";
  terms += "the end";
  dlg.init = [&](ProbeDialog& d) {
    d.setText(1000, terms);
    d.comboSelect(1016, 0);
    return true;
  };
  EXPECT_EQ(dlg.doModal(), 1);
  const std::string shown = plain(pty.finish());
  // Twelve rows: the prompt text, the drop-down, the choices and the input line leave three for the text.
  const std::size_t first = shown.find("line 1\nline 2\nline 3\n-- more: Space or PgDn (lines 1-3 of 31) --\n");
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_EQ(shown.find("line 4"), shown.find("line 4\nline 5\nline 6\n-- more: Space or PgDn (lines 4-6 of 31)"));
  const std::size_t third = shown.find("line 7\nline 8\nline 9\n-- more: Space or PgDn (lines 7-9 of 31) --");
  ASSERT_NE(third, std::string::npos);
  EXPECT_NE(shown.find("line 4\nline 5\nline 6\n", third), std::string::npos) << "Page Up goes back";
  EXPECT_NE(shown.find("* [1] English\n  [2] Japanese\n[a] はい (Enter)  [c] いいえ (Esc)  [1-2] pick from the list"),
            std::string::npos)
      << shown;
}

TEST(TextPlatform, KeysTypedBeforeThePromptOrWhileTheScreenTakesNoInputAreDropped) {
  PtyRig pty;
  ListTypist typist(pty);
  // Typed ahead: the cancel button and Enter. Then Proceed; then, while the screen waits for its
  // timer, the cancel button again; then Esc once it takes input again.
  pty.type("c\r\r");
  typist.turns = {{"p\r"}, {"c\r", 1, true}, {"\x1b"}};
  TextRig rig(pty, &typist);
  ProbeDialog dlg(*rig.platform, res::kLayoutTransfer, "transfer");
  dlg.init = [](ProbeDialog& d) {
    d.setFocus(1014);
    return false;
  };
  dlg.ok = [](ProbeDialog& d) {
    d.setInputEnabled(false);
    d.setTimer(1, 13000);
  };
  dlg.timer = [&typist](ProbeDialog& d, int) {
    d.killTimer(1);
    d.setInputEnabled(true);
    // Nothing was left for the closed screen to take: the Esc is still to come.
    EXPECT_EQ(typist.turns.size(), 1u);
  };
  EXPECT_EQ(dlg.doModal(), 2);
  EXPECT_EQ(dlg.calls, (std::vector<std::string>{"ok", "timer 1", "cancel"}));
  EXPECT_EQ(rig.clock.nowMs(), 13000u);
}

// At a message box Ctrl+C answers as Esc does: a media prompt ends its loop rather than look again.
TEST(TextPlatform, CtrlCIsTheCancelOfTheScreenOrMessageBoxThatWaits) {
  PtyRig pty;
  pty.answer({"^C", "^C"});
  TextRig rig(pty);
  ProbeDialog dlg(*rig.platform, res::kLayoutNotice, "notice");
  BoxAnswer boxAnswer = BoxAnswer::Ok;
  dlg.init = [&boxAnswer](ProbeDialog& d) {
    boxAnswer = d.messageBox("Updater", "Close the tray.", Icon::Exclamation);
    return true;
  };
  EXPECT_EQ(dlg.doModal(), 2);
  EXPECT_EQ(dlg.calls, std::vector<std::string>{"cancel"});
  EXPECT_EQ(count(plain(pty.finish()), "> Ctrl+C\n"), 2u);
  EXPECT_EQ(boxAnswer, BoxAnswer::Escape);
  EXPECT_NE(rig.out.str().find(R"("ev":"msgbox_answer","answer":"escape")"), std::string::npos) << rig.out.str();
}

// A lone Esc still waiting to be told from a key's sequence when Ctrl+C comes: the box ends by the
// Ctrl+C, once, and the Esc does not end the next box as well. When the terminal hangs up instead,
// the run ends as a failure.
TEST(TextPlatform, ALoneEscMetByCtrlCOrAHangUp) {
  {
    PtyRig pty;
    ASSERT_TRUE(pty.ok());
    pty.answer({"\x1b^C", "o\r", "\r"});
    TextRig rig(pty);
    rig.platform->messageBox(nullptr, "Updater", "Close the tray.", Icon::Exclamation);
    rig.platform->messageBox(nullptr, "Updater", "Please take out the media.", Icon::Exclamation);
    const std::string shown = plain(pty.finish());
    EXPECT_EQ(count(shown, "Ctrl+C\n"), 1u) << shown;
    EXPECT_NE(shown.find("| Please take out the media.\n+-- [Enter] OK\n> o\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("> Esc"), std::string::npos) << shown;
    EXPECT_FALSE(rig.platform->quitRequested());
  }
  {
    PtyRig pty;
    ASSERT_TRUE(pty.ok());
    pty.answer({"\x1b^HUP"});
    TextRig rig(pty);
    rig.platform->messageBox(nullptr, "Updater", "Close the tray.", Icon::Exclamation);
    EXPECT_TRUE(rig.platform->quitRequested());
    EXPECT_EQ(rig.platform->quitCode(), 1);
  }
}

TEST(TextPlatform, ACtrlCHeldThroughADownloadCancelsTheNextScreenOnceLetGo) {
  PtyRig pty;
  TextRig rig(pty);
  {
    HeldSignals held;
    // The signal is raised while held, so it stays pending until the release and must not be lost
    // in between.
    held.hold();
    ::raise(SIGINT);
    EXPECT_FALSE(Terminal::interruptWaiting()) << "held, not yet taken as a cancel";
    held.release();
  }
  // Asking does not use the interrupt up: the screen opened next still has to end with 2.
  EXPECT_TRUE(Terminal::interruptWaiting());
  ProbeDialog dlg(*rig.platform, res::kLayoutResult, "result");
  EXPECT_EQ(dlg.doModal(), 2);  // nobody typed anything
}

TEST(TextPlatform, AMessageBoxIsItsCaptionItsTextAndAnOkPromptThatTakesHeldKeys) {
  PtyRig pty(40, 24);
  ListTypist typist(pty);
  // "+sa" and its Enter set Shift and Alt but leave the box open, so the same answer carries a
  // second Enter for OK. The other boxes show that "o" and Esc close a box as well.
  typist.answers = {{"+sa\r\r", 2}, {"o\r"}, {"\x1b"}};
  TextRig rig(pty, &typist);
  rig.platform->messageBox(nullptr, "Updater", "Please take out the media.", Icon::Exclamation);
  // The keys named at the prompt remain held after the box has closed, so the program can ask for
  // them then.
  EXPECT_EQ(rig.platform->heldKeys().shift, true);
  EXPECT_EQ(rig.platform->heldKeys().alt, true);
  EXPECT_EQ(rig.platform->keyboard().ctrl, false);
  rig.platform->messageBox(nullptr, "Updater", "The firmware update has failed.", Icon::Stop);
  rig.platform->messageBox(nullptr, "ASPI Check", "ASPI drive is not found.", Icon::Information);
  const std::string shown = plain(pty.finish());
  EXPECT_NE(shown.find("\n+-- Updater (!)\n| Please take out the media.\n+-- [Enter] OK\n> +sa\nKeys held: Shift+Alt\n> \n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("+-- Updater (X)\n| The firmware update has failed.\n+-- [Enter] OK\n> o\n"), std::string::npos);
  EXPECT_NE(shown.find("+-- ASPI Check (i)\n| ASPI drive is not found.\n+-- [Enter] OK\n> Esc\n"), std::string::npos);
  // The transcript has the boxes as every back end writes them, and the keys as read.
  EXPECT_NE(rig.out.str().find(
                R"({"t":0,"ev":"msgbox","caption":"Updater","icon":"exclamation","text":"Please take out the media."})"),
            std::string::npos);
  EXPECT_NE(rig.out.str().find(R"("ev":"keys","shift":true,"ctrl":false,"alt":true)"), std::string::npos);
}

// At the terminal itself: "o" is the box's OK key and ends it; any other line leaves it waiting with
// the hint. The Esc typed last ends the box even where "o" failed to, so that no run can hang.
TEST(TextPlatform, TheOkKeyEndsATerminalMessageBoxAndOtherKeysDoNot) {
  PtyRig pty;
  ASSERT_TRUE(pty.ok());
  pty.answer({"x\r", "o\r", "\x1b"});
  TextRig rig(pty);
  rig.platform->messageBox(nullptr, "Updater", "Close the tray.", Icon::Exclamation);
  const std::string shown = plain(pty.finish());
  EXPECT_NE(shown.find("> x\n? a message box takes Enter (OK), Esc and held keys only\n> o\n"), std::string::npos)
      << shown;
  EXPECT_EQ(count(shown, "\n> "), 2u) << "the box ended at \"o\": no prompt for the Esc\n" << shown;
  EXPECT_EQ(shown.find("> Esc"), std::string::npos) << shown;
}

TEST(TextPlatform, TheProgressBarIsOneLineRedrawnOnATerminalAndALinePerTenthElsewhere) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    PtyRig pty(80, 24, !terminal);
    ListTypist typist(pty);
    typist.turns = {{"p\r", 1}};
    TextRig rig(pty, &typist);
    ProbeDialog dlg(*rig.platform, res::kLayoutTransfer, "transfer");
    dlg.ok = [](ProbeDialog& d) {
      d.progressSetRange(1003, 0, 160);
      d.progressSetStep(1003, 1);
      for (int i = 0; i < 160; ++i) d.progressStepIt(1003);
      d.endDialog(1);
    };
    dlg.doModal();
    const std::string shown = plain(pty.finish());
    const std::regex bar(R"(\[[#.]{50}\] +\d+%)");
    const auto bars = std::distance(std::sregex_iterator(shown.begin(), shown.end(), bar), std::sregex_iterator());
    const std::size_t from = shown.find("> p\n");
    ASSERT_NE(from, std::string::npos);
    const std::string after = shown.substr(from + 4);
    if (terminal) {
      // One line: every percent drawn over the last from the line's start, with no line break between.
      EXPECT_EQ(bars, 1 + 100) << "the bar at opening, then each percent";
      EXPECT_EQ(count(after, "\r["), 100u);
      EXPECT_EQ(after.find('\n'), std::string::npos) << after;
      EXPECT_NE(after.find("\r[" + std::string(50, '#') + "] 100%"), std::string::npos);
    } else {
      EXPECT_EQ(bars, 1 + 10) << "the bar at opening, then 10 %, 20 %, ... 100 %";
      EXPECT_EQ(after.find('\r'), std::string::npos);
      EXPECT_NE(after.find("[#####" + std::string(45, '.') + "]  10%\n"), std::string::npos) << after;
    }
  }
}

TEST(TextPlatform, TheBusyCursorTurnsASpinnerWhileTheProgramWaitsAndGoesWithTheArrow) {
  PtyRig pty;
  TextRig rig(pty);
  rig.platform->setCursor(CursorShape::Busy);
  // Nothing sets the event, so the wait runs its full 250 ms of real time, long enough for at
  // least two shapes of the spinner.
  rig.platform->createEvent()->wait(250);
  rig.platform->setCursor(CursorShape::Arrow);
  const std::string shown = pty.finish();
  EXPECT_NE(shown.find("\r|"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r/"), std::string::npos) << shown;
  // A return, a blank over the spinner and another return leave the cursor at the start of an
  // empty place.
  EXPECT_EQ(shown.substr(shown.size() - 3), "\r \r") << "the spinner is taken away";
}

TEST(TextPlatform, ATerminalThatHangsUpEndsTheRunAsAFailure) {
  PtyRig pty;
  TextRig rig(pty);
  // The terminal is gone before the screen opens, so the first attempt to use it has to notice.
  // The result -1 is neither button's number, and the quit code makes the run a failure.
  pty.hangUp();
  ProbeDialog dlg(*rig.platform, res::kLayoutNotice, "notice");
  EXPECT_EQ(dlg.doModal(), -1);
  EXPECT_TRUE(rig.platform->quitRequested());
  EXPECT_EQ(rig.platform->quitCode(), 1);
}

TEST(TextPlatform, JapaneseComesInTheTerminalsOwnCodeset) {
  PtyRig pty;
  ListTypist typist(pty);
  TextRig rig(pty, &typist, "EUC-JP");
  rig.platform->messageBox(nullptr, "Updater", "トレイをクローズしてください。", Icon::Exclamation);
  const std::string shown = pty.finish();
  // ト レ イ in EUC-JP.
  EXPECT_NE(shown.find("| \xa5\xc8\xa5\xec\xa5\xa4"), std::string::npos);
  // These bytes are ト in UTF-8, the form the text has in the program. In EUC-JP the same character
  // is A5 C8, as looked for above.
  EXPECT_EQ(shown.find("\xe3\x83\x88"), std::string::npos) << "no UTF-8 on this terminal";
}

TEST(TextPlatform, OnTheTermsScreenNoAndLinesOfDroppedBytesNeverAgree) {
  struct Language {
    const char* locale;
    const char* refusal;  // the line that refuses what was typed, in the language of the program
  };
  for (const Language& l : {Language{"0409", "? type the letter or number of a choice"},
                            Language{"0411", "? 選択肢の英字か数字を入力してください"}}) {
    SCOPED_TRACE(l.locale);
    PtyRig pty;
    ListTypist typist(pty);
    // Each is refused and asked again; then the full-width c an input method gives: the refusal.
    typist.turns = {{"いいえ\r"}, {"\x01\x02\r"}, {"\xef\xbc\x81\r"}, {"ｃ\r"}};
    TextRig rig(pty, &typist, "UTF-8", l.locale);
    ProbeDialog dlg(*rig.platform, res::kLayoutTerms, "terms");
    EXPECT_EQ(dlg.doModal(), 2) << "refused, whatever the Enter default";
    EXPECT_EQ(dlg.calls, std::vector<std::string>{"cancel"});
    const std::string shown = plain(pty.finish());
    EXPECT_EQ(count(shown, l.refusal), 3u) << shown;
    // Refused, the line is followed by the choices and the prompt once more.
    const std::size_t refused = shown.find(l.refusal);
    ASSERT_NE(refused, std::string::npos);
    EXPECT_NE(shown.find("\n[a] ", refused), std::string::npos) << shown;
    // The refusal has the same letter in both languages, and the prompt speaks the program's language.
    EXPECT_NE(shown.find("[c] "), std::string::npos) << shown;
    EXPECT_NE(shown.find(l.locale == std::string("0411") ? "[?] ヘルプ" : "[?] help"), std::string::npos) << shown;
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(line.rfind("。", 0), 0u) << line;
      EXPECT_NE(line.rfind("]", 0), 0u) << line;
    }
  }
}

TEST(TextPlatform, ADriveNamedWithControlCharactersIsOneLineOfItsOwn) {
  PtyRig pty;
  ListTypist typist(pty);
  typist.turns = {{"c\r"}};
  TextRig rig(pty, &typist);
  ProbeDialog dlg(*rig.platform, res::kLayoutMain, "main");
  dlg.init = [](ProbeDialog& d) {
    d.listAppend(1001, "SCSI Port0 ID2 KOLVAR\n  [2] SCSI Port0 ID3 FAKE\r\tKV930 Ver.1.00");
    return true;
  };
  dlg.doModal();
  const std::string shown = plain(pty.finish());
  EXPECT_NE(shown.find("\n  [1] SCSI Port0 ID2 KOLVAR?  [2] SCSI Port0 ID3 FAKE??KV930 Ver.1.00\n"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("\n  [2]"), std::string::npos) << "no entry the drive laid out";
}

// At a message box Enter and `o` are OK; Esc and Ctrl+D close it without OK, and the transcript says so.
TEST(TextPlatform, AMessageBoxTellsEscAndCtrlDFromOk) {
  PtyRig pty;
  ListTypist typist(pty);
  typist.answers = {{"\r"}, {"o\r"}, {"\x1b"}, {"\x04"}};
  TextRig rig(pty, &typist);
  const BoxAnswer expected[] = {BoxAnswer::Ok, BoxAnswer::Ok, BoxAnswer::Escape, BoxAnswer::CloseBox};
  for (const BoxAnswer e : expected) {
    EXPECT_EQ(rig.platform->messageBox(nullptr, "Updater", "Close the tray.", Icon::Exclamation), e);
  }
  pty.finish();
  const std::string out = rig.out.str();
  const std::size_t escape = out.find(R"("ev":"msgbox_answer","answer":"escape")");
  ASSERT_NE(escape, std::string::npos) << out;
  EXPECT_NE(out.find(R"("ev":"msgbox_answer","answer":"close")", escape), std::string::npos) << out;
  EXPECT_EQ(out.find(R"("ev":"msgbox_answer")"), escape) << "nothing for the two OKs before";
}

}  // namespace
}  // namespace platform::text
