// The transcript lines a shown screen writes, exactly as the readers of transcripts expect them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "probe_dialog.h"

namespace platform::testing {
namespace {

// Compares whole transcript lines as text, so key order, escaping and time stamps count as well as
// values. A rig collects the lines while a probe dialog or the platform itself is driven, and a
// test then takes all of them or those of one event kind. Calls that change nothing write no line,
// which the tests check by repeating calls and expecting a complete list. This helper turns each
// line back into the text that the expected strings hold.
std::vector<std::string> dumps(const Rig& rig) {
  std::vector<std::string> all;
  for (const Json& line : rig.lines()) all.push_back(line.dump());
  return all;
}

TEST(DialogTranscript, OpenChangesAndClose) {
  Rig rig;
  rig.script.click("main", 1);
  auto init = [](ProbeDialog& d) {
    // Changes before the screen is shown appear in its open line only.
    d.setText(1012, "KV930");
    d.listAppend(1001, "row 0");
    // Works together with the false returned below, which keeps this focus; it appears as "2" in
    // the open line.
    d.setFocus(2);
    return false;
  };
  // Changes the controls from the ok handler, which the scripted click on 1 triggers, so they
  // happen after the open line and get lines of their own.
  struct Main : ProbeDialog {
    using ProbeDialog::ProbeDialog;
    void okEvent() override {
      setText(1008, "line 1\r\n\"two\"");
      setText(1008, "line 1\r\n\"two\"");  // unchanged: no line
      showControl(1011, false);
      showControl(1011, false);  // already hidden: no line
      showControl(1011, true);
      // A list line carries the full contents, so this one repeats row 0, which was there from the
      // start.
      listAppend(1001, "row 1");
      listReset(1001);
      listReset(1001);  // already empty: no line
      endDialog(1);
    }
  } main(rig.platform, res::kLayoutMain, "main");
  main.init = init;

  EXPECT_EQ(main.doModal(), 1);
  // The strings are raw, so \r\n and \" in them are JSON escapes, while the Japanese text stands
  // unescaped. Every time is 0 because nothing waits.
  const std::vector<std::string> expected = {
      R"({"t":0,"ev":"screen","screen":"main","action":"open","controls":{"1":"実行","2":"キャンセル",)"
      R"("1001":"","1008":"次の該当ドライブが見つかりました。アップデートする\r\nドライブを選択してください。",)"
      R"("1002":"SCSI Scan","1012":"KV930","1011":""},"lists":{"1001":["row 0"]},"hidden":["1002"],"focus":"2"})",
      R"({"t":0,"ev":"text","screen":"main","id":"1008","text":"line 1\r\n\"two\""})",
      R"({"t":0,"ev":"hide","screen":"main","id":"1011"})",
      R"({"t":0,"ev":"show","screen":"main","id":"1011"})",
      R"({"t":0,"ev":"list","screen":"main","id":"1001","entries":["row 0","row 1"]})",
      R"({"t":0,"ev":"list","screen":"main","id":"1001","entries":[]})",
      R"({"t":0,"ev":"screen","screen":"main","action":"close","result":1})",
  };
  EXPECT_EQ(dumps(rig), expected);
}

TEST(DialogTranscript, ProgressLinesFollowEachChangeOfPosition) {
  Rig rig;
  rig.script.click("transfer", 1);
  struct Transfer : ProbeDialog {
    using ProbeDialog::ProbeDialog;
    void okEvent() override {
      // Setting the range and the step writes no line; only a new position does.
      progressSetRange(1003, 0, 160);
      progressSetStep(1003, 1);
      progressSetPos(1003, 159);
      // Goes from 159 to 160: the maximum is itself a valid position, and only the next step wraps
      // to 0.
      progressStepIt(1003);
      progressStepIt(1003);  // past the maximum: back to the minimum
      progressSetPos(1003, 0);  // no change: no line
      endDialog(1);
    }
  } dlg(rig.platform, res::kLayoutTransfer, "transfer");
  dlg.doModal();
  std::vector<int> positions;
  for (const Json& line : rig.lines("progress")) {
    EXPECT_EQ(line["screen"], "transfer");
    positions.push_back(line["pos"]);
  }
  EXPECT_EQ(positions, (std::vector<int>{159, 160, 0}));
}

TEST(DialogTranscript, DesktopServicesWriteTheirLines) {
  Rig rig;
  // The order is shift, ctrl, alt. Setting the keys writes nothing; the line comes when keyboard()
  // reads them.
  rig.platform.setKeys({true, false, true});
  rig.platform.setCursor(CursorShape::Busy);
  // Nothing signals this event, so the wait lasts its full 1500 ms. Its line bears the time at
  // which it began, 0, and the lines after it bear 1500.
  rig.platform.createEvent()->wait(1500);
  rig.platform.setCursor(CursorShape::Arrow);
  rig.platform.messageBox(nullptr, "ASPI Check", "ASPI drive is not found.", Icon::Exclamation);
  rig.platform.messageBox(nullptr, "Updater", "NO License DATA", Icon::Information);
  rig.platform.messageBox(nullptr, "Updater", "メディア", Icon::Stop);
  // Only this box passes a detail text, and only its line has that key; the others leave it out
  // rather than show it empty.
  rig.platform.messageBox(nullptr, "Updater", "The firmware file was not found.", Icon::Exclamation,
                          "/home/u/CDRFIRM.BIN: no such file");
  rig.platform.keyboard();
  rig.platform.requestQuit(0);
  const std::vector<std::string> expected = {
      R"({"t":0,"ev":"cursor","shape":"busy"})",
      R"({"t":0,"ev":"wait","ms":1500})",
      R"({"t":1500,"ev":"cursor","shape":"arrow"})",
      R"({"t":1500,"ev":"msgbox","caption":"ASPI Check","icon":"exclamation","text":"ASPI drive is not found."})",
      R"({"t":1500,"ev":"msgbox","caption":"Updater","icon":"information","text":"NO License DATA"})",
      R"({"t":1500,"ev":"msgbox","caption":"Updater","icon":"stop","text":"メディア"})",
      R"({"t":1500,"ev":"msgbox","caption":"Updater","icon":"exclamation","text":"The firmware file was not found.","detail":"/home/u/CDRFIRM.BIN: no such file"})",
      R"({"t":1500,"ev":"keys","shift":true,"ctrl":false,"alt":true})",
      R"({"t":1500,"ev":"quit","code":0})",
  };
  EXPECT_EQ(dumps(rig), expected);
}

TEST(DialogTranscript, TextsEndAtAZeroByteAndBadUtf8IsReplaced) {
  Rig rig;
  rig.script.click("terms", 1);
  ProbeDialog dlg(rig.platform, res::kLayoutTerms, "terms");
  // Set from the ok handler, because texts set before opening would be part of the open line and
  // have no text line.
  dlg.ok = [](ProbeDialog& d) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the length beyond the zero byte. A plain literal would be cut at the
    // zero on conversion, and the cut in setText would go untested.
    d.setText(1000, "terms\r\nmore\0after the end"sv);
    // Neither byte can occur in UTF-8, and nlohmann's dump() throws on such text by default. Each
    // one is replaced by its own U+FFFD, written EF BF BD below, so two bad bytes give two marks.
    d.setText(1011, "ab\xff\xfe");
    d.endDialog(1);
  };
  EXPECT_EQ(dlg.doModal(), 1);
  const auto texts = rig.lines("text");
  // An assertion that stops the test, since the next lines index into the result.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]["text"], "terms\r\nmore");
  EXPECT_EQ(texts[1]["text"], "ab\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(rig.lines("screen").back()["action"], "close");
}

}  // namespace
}  // namespace platform::testing
