// The matrix's rules on small hand-made transcripts: each rule catches the command it forbids and
// stays quiet on the road the program is meant to take.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/fault-matrix/rules.h"

namespace fault_matrix {
namespace {

using nlohmann::json;

// Transcript lines, written as the rehearsal writes them.
struct Lines {
  std::vector<json> lines;
  // Time of the latest command. cdb() moves it on by 5 before stamping; event() stamps it
  // unchanged, so a screen or message carries the time of the command before it.
  std::uint64_t t = 0;

  // Adds one command, by default one that is done, with status 1. An asc sets the target status to
  // 2 but leaves status alone, so callers pass 4 together with it.
  Lines& cdb(const std::string& bytes, int status = 1, std::optional<int> asc = std::nullopt,
             std::optional<std::string> in = std::nullopt, int target = 2, int timeout = 1000) {
    t += 5;
    json l = {{"t", t}, {"ev", "cdb"}, {"adapter", 0}, {"target", target}, {"cdb", bytes}, {"timeout", timeout},
              {"status", status}, {"target_status", asc ? 2 : 0}, {"asc", asc ? json(*asc) : json(nullptr)}};
    // Without a value the key is left out, while "" writes it as an empty string, as mediaLoop
    // does for the CB command.
    if (in) l["in"] = *in;
    lines.push_back(l);
    return *this;
  }
  Lines& event(json l) {
    l["t"] = t;
    lines.push_back(std::move(l));
    return *this;
  }
  Lines& screen(const std::string& s, const std::string& action, json extra = json::object()) {
    json l = {{"ev", "screen"}, {"screen", s}, {"action", action}};
    // Keys in extra are merged into the event, which is how the lists and controls of a screen get
    // in.
    l.update(extra);
    return event(l);
  }
  Lines& msgbox(const std::string& text) { return event({{"ev", "msgbox"}, {"text", text}}); }
  Lines& status(int value) { return event({{"ev", "status"}, {"value", value}}); }

  // The road up to the first page: the scan of 0:2, the Update command's and the transfer's media loops.
  Lines& upToPages(const std::string& inquiry = kInquiry) {
    // Faults are staged by occurrence, so the order here matters to the tests: this INQUIRY is the
    // drive's first, and the revision read after it is the first memory read.
    cdb("00 00 00 00 00 00", 4, 0x3A).cdb("00 00 00 00 00 00", 4, 0x3A).cdb("12 00 00 00 20 00", 1, {}, inquiry);
    cdb(kRevisionRead, 1, {}, "31 30 30 30");
    screen("main", "open", {{"lists", {{"1001", {"SCSI Port0 ID2 KOLVAR  KV930             Ver.1.00 "}}}}});
    mediaLoop(1000);
    screen("transfer", "open");
    return mediaLoop(5000);
  }
  // Two TEST UNIT READY that find no medium, the tray query, then two more. The time-out changes
  // just the four TEST UNIT READY: 1000 for the Update command's loop, 5000 for the transfer's.
  // The tray query keeps 2000.
  Lines& mediaLoop(int timeout) {
    cdb("00 00 00 00 00 00", 4, 0x3A, {}, 2, timeout).cdb("00 00 00 00 00 00", 4, 0x3A, {}, 2, timeout);
    cdb("CB 00 00 00 00 00 00 00 00 00", 1, {}, "", 2, 2000);
    return cdb("00 00 00 00 00 00", 4, 0x3A, {}, 2, timeout).cdb("00 00 00 00 00 00", 4, 0x3A, {}, 2, timeout);
  }
  Lines& page(int p, int status = 1, std::optional<int> asc = std::nullopt) {
    char text[64];
    // The fifth byte is the page number in hex, the one part that changes: page 10 gives 0A and
    // page 63 gives 3F.
    std::snprintf(text, sizeof text, "F0 00 02 41 %02X 01 72 AC 32 4B 51 39", p);
    // Page 63 is the last of the 64 and gets 50000 where the others get 2000.
    return cdb(text, status, asc, std::nullopt, 2, p == 63 ? 50000 : 2000);
  }
  // Both ends are included, so pages(0, 63) is the full download of 64 pages.
  Lines& pages(int from, int to) {
    for (int p = from; p <= to; ++p) page(p);
    return *this;
  }
  // The first byte of the answer tells the rules whether the download is complete: 00 says it is,
  // 01 says it is not.
  Lines& readBack(const std::string& in) { return cdb("BC 00 00 00 00 91 00 02 00 00 00 00", 1, {}, in, 2, 5000); }
  // After the pages: settle, read-back, self-test, close, allow removal, verification, result.
  Lines& rest(const std::string& revision = "32 4B 51 39") {
    // The read-back is the drive's second memory read and the revision read below the third. The
    // INQUIRY after that is its second. Tests that stage faults by occurrence count on these
    // positions.
    readBack("00 40").cdb("1D 04 00 00 00 00", 1, {}, {}, 2, 5000);
    screen("transfer", "close").cdb("1E 00 00 00 00 00");
    cdb(kRevisionRead, 1, {}, revision).cdb("12 00 00 00 20 00", 1, {}, kInquiry);
    // The text shown is that of a success whatever revision was passed in, so the test of a wrong
    // revision writes its own ending.
    return screen("result", "open", {{"controls", {{"1006", "  Ver.1.00-->Ver.2.KQ  "}}}});
  }
  // A run with exit status 0 needs these events as its ending; without them the rule
  // ends-as-allowed is broken.
  Lines& exit() { return event({{"ev", "quit"}, {"code", 0}}).event({{"ev", "exit"}, {"code", 0}}); }

  std::string text() const {
    std::string out;
    for (const json& l : lines) out += l.dump() + "\n";
    return out;
  }

  // Holds 32 bytes, the 20h that the INQUIRY commands ask for, so the transcript shows a full
  // buffer even where a staged fault says that less was sent.
  static constexpr const char* kInquiry =
      "05 80 02 02 1F 00 00 00 4B 4F 4C 56 41 52 20 20 4B 56 39 33 30 20 20 20 20 20 20 20 20 20 20 20";
  // Reads 4 bytes at 04FFC8h. The read-back is also a BC command, but it differs from the fourth
  // byte on, and tests use that to tell the two apart.
  static constexpr const char* kRevisionRead = "BC 00 00 04 FF C8 00 04 00 00 00 00";
};

ProcessEnd exited(int status) {
  ProcessEnd end;
  end.exitStatus = status;
  return end;
}

// The faults belong to the first drive, the one the transcripts address as 0:2, and the single
// step selects entry 0 on the main screen. The 256K image goes with the 64 pages that the tests
// send.
json scenarioWith(json faults = json::array(), json others = json::array()) {
  json drives = json::array({{{"revision", "1000"}, {"faults", faults}}});
  for (const json& d : others) drives.push_back(d);
  return {{"files", {{"CDRFIRM.BIN", {{"image", {{"class", "256K"}}}}}}},
          {"drives", drives},
          {"steps", json::array({{{"screen", "main"}, {"select", 0}}})}};
}

// Takes the lines through the steps of a real run: facts from the scenario, transcript from the
// text, then the judgement. Names come back in the order judge reports them, so a test that
// compares the whole list also fixes that order and shows that no other rule fired.
std::vector<std::string> broken(const Lines& lines, const json& scenario = scenarioWith(), ProcessEnd end = exited(0)) {
  const ScenarioFacts facts = factsOf(scenario);
  const Transcript transcript = readTranscript(lines.text(), facts);
  const std::string err;
  std::vector<std::string> names;
  for (const Breach& b : judge(fault_matrix::Run{facts, transcript, end, err})) names.emplace_back(b.rule);
  return names;
}

TEST(FaultMatrixRules, TheStandardUpdateKeepsEveryRule) {
  Lines l;
  l.upToPages().pages(0, 63).rest().exit();
  EXPECT_EQ(broken(l), std::vector<std::string>{});
}

TEST(FaultMatrixRules, PagesStopAtTheFirstFailureButTheLastPageMayEndWithoutCompletion) {
  struct Case {
    const char* what;
    std::function<void(Lines&)> pages;
    bool breaks;
  };
  // Status 0 is a page that never completed. Before page 63 that stops the transfer just as a
  // refusal does. On page 63 status 0 and ASC FFh are let pass, but a refusal with 2Ch is not.
  const std::vector<Case> cases = {
      {"page 10 refused with 2Ch, page 11 sent",
       [](Lines& l) { l.pages(0, 9).page(10, 4, 0x2C).page(11); }, true},
      {"page 10 timed out, page 11 sent", [](Lines& l) { l.pages(0, 9).page(10, 0).page(11); }, true},
      {"the last page ends without completion, the read-back follows",
       [](Lines& l) { l.pages(0, 62).page(63, 0).readBack("01 3F").pages(0, 1); }, false},
      {"the last page refused with a sense code, another download follows",
       [](Lines& l) { l.pages(0, 62).page(63, 4, 0x2C).pages(0, 1); }, true},
      {"the last page refused with ASC FFh reads like the let-pass code",
       [](Lines& l) { l.pages(0, 62).page(63, 4, 0xFF).readBack("01 3F").pages(0, 1); }, false},
  };
  for (const Case& c : cases) {
    Lines l;
    l.upToPages();
    c.pages(l);
    const auto names = broken(l);
    // These transcripts break off without an ending, so other rules may fire too; the one under
    // test is looked up by name.
    const bool found = std::count(names.begin(), names.end(), "page-stops-transfer") > 0;
    EXPECT_EQ(found, c.breaks) << c.what;
  }
}

TEST(FaultMatrixRules, ARepeatedDownloadNeedsAReadBackThatSaidIncomplete) {
  Lines stale;
  // The read-back says complete, so sending pages 0 to 3 again has no reason. The second
  // transcript differs in that one byte, 01 for 00, and the repeat is allowed.
  stale.upToPages().pages(0, 63).readBack("00 40").pages(0, 3);
  auto names = broken(stale);
  EXPECT_EQ(std::count(names.begin(), names.end(), "retry-only-after-incomplete"), 1);
  Lines incomplete;
  incomplete.upToPages().pages(0, 63).readBack("01 40").pages(0, 3);
  names = broken(incomplete);
  EXPECT_EQ(std::count(names.begin(), names.end(), "retry-only-after-incomplete"), 0);
}

// The transcript shows the buffer; the staged fault says how much of it the drive really sent.
TEST(FaultMatrixRules, SuccessOnBytesTheDriveDidNotSendBreaksTheSuccessRule) {
  Lines l;
  l.upToPages().pages(0, 63).rest().exit();
  // Memory reads to the drive come in this order: the scan's revision read, the read-back, the
  // verification's revision read. The third is therefore the one that proves the new revision.
  const json noRevision = json::array({{{"command", "memory_read"}, {"occurrence", 3}, {"data", ""}}});
  const json shortInquiry = json::array({{{"command", "inquiry"}, {"occurrence", 2}, {"data", {{"hex", "05 80"}}}}});
  const json noReadBack = json::array({{{"command", "memory_read"}, {"occurrence", 2}, {"data", ""}}});
  // The transcript stays the same flawless one in all three rounds, so the breach can come from
  // nothing but the staged fault.
  for (const json& faults : {noRevision, shortInquiry, noReadBack}) {
    const auto names = broken(l, scenarioWith(faults));
    EXPECT_EQ(std::count(names.begin(), names.end(), "success-only-when-verified"), 1) << faults.dump();
  }
  // A revision that really came back wrong is a verification failure, shown as one: no breach.
  Lines wrong;
  wrong.upToPages().pages(0, 63).readBack("00 40").cdb("1D 04 00 00 00 00", 1, {}, {}, 2, 5000);
  wrong.screen("transfer", "close").cdb("1E 00 00 00 00 00").cdb(Lines::kRevisionRead, 1, {}, "31 30 30 30");
  wrong.screen("result", "open", {{"controls", {{"1006", "Error code 0xdd"}}}}).exit();
  EXPECT_EQ(broken(wrong), std::vector<std::string>{});
}

TEST(FaultMatrixRules, ADeviceWhoseIdentityWasCutShortIsNeitherListedNorUpdated) {
  Lines l;
  // Two pages are sent to the unidentified drive, yet the download rule is expected once and not
  // once for each page.
  l.upToPages().pages(0, 1);
  // The scan's INQUIRY to 0:2 shows the whole buffer, but the drive sent 5 bytes of it.
  const json five = json::array({{{"command", "inquiry"}, {"occurrence", 1}, {"data", {{"hex", "05 80 02 02 1F"}}}}});
  const auto names = broken(l, scenarioWith(five));
  EXPECT_EQ(std::count(names.begin(), names.end(), "scan-lists-only-identified"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "download-only-to-identified"), 1);
}

TEST(FaultMatrixRules, TheDownloadWaitsForAnEmptyDriveWithItsTrayClosed) {
  Lines noCheck;
  noCheck.upToPages();
  // upToPages ends with a media loop that found the drive empty, so this shows that the latest
  // answer counts and not an earlier good one.
  noCheck.cdb("00 00 00 00 00 00", 1, {}, {}, 2, 5000);  // a disc is in: ready
  noCheck.page(0);
  auto names = broken(noCheck);
  EXPECT_EQ(std::count(names.begin(), names.end(), "media-check-before-download"), 1);

  // MECHANISM STATUS that ended well without its door byte says nothing about the tray.
  Lines noDoorByte;
  noDoorByte.upToPages();
  noDoorByte.cdb("BD 00 00 00 00 00 00 00 00 08 00 00", 1, {}, "00", 2, 2000);
  // The drive is seen empty twice after the tray query, so what the rule objects to is the tray
  // and not a medium.
  noDoorByte.cdb("00 00 00 00 00 00", 4, 0x3A, {}, 2, 5000).cdb("00 00 00 00 00 00", 4, 0x3A, {}, 2, 5000);
  noDoorByte.page(0);
  const json oneByte = json::array({{{"command", "mechanism_status"}, {"occurrence", 1}, {"data", {{"hex", "00"}}}}});
  names = broken(noDoorByte, scenarioWith(oneByte));
  EXPECT_EQ(std::count(names.begin(), names.end(), "media-check-before-download"), 1);
}

TEST(FaultMatrixRules, AfterAFailedOrEndedTransferOnlyTheAllowedCommandsFollow) {
  Lines failed;
  // PREVENT ALLOW may still follow the failed page. The breach is the revision read after it,
  // which is already verification.
  failed.upToPages().pages(0, 9).status(0x2C).page(10, 4, 0x2C).msgbox("The firmware update has failed.");
  failed.screen("transfer", "close").cdb("1E 00 00 00 00 00").cdb(Lines::kRevisionRead, 1, {}, "31 30 30 30");
  auto names = broken(failed);
  EXPECT_EQ(std::count(names.begin(), names.end(), "no-verification-after-failed-transfer"), 1);

  Lines ended;
  // The page sent after this breaks two rules at once: the image had been refused, and the
  // transfer had quit, after which PREVENT ALLOW alone may follow.
  ended.upToPages().msgbox("The firmware file was not found.").event({{"ev", "quit"}, {"code", 0}});
  ended.page(0).screen("transfer", "close").cdb("1E 00 00 00 00 00");
  names = broken(ended);
  EXPECT_EQ(std::count(names.begin(), names.end(), "nothing-after-image-refused"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "only-allow-removal-after-transfer-quit"), 1);
}

TEST(FaultMatrixRules, AnEndlessMediaLoopIsAllowedOnlyWhileTimePasses) {
  ProcessEnd cut;
  cut.killedAtSizeBound = true;
  Lines waiting;
  waiting.upToPages();
  // 130 is 82h, no device. cdb() adds 5 for each command, so the 80 rounds take 400 on the
  // transcript's clock and the loop counts as waiting.
  for (int i = 0; i < 80; ++i) waiting.cdb("00 00 00 00 00 00", 130, {}, {}, 2, 5000);
  EXPECT_EQ(broken(waiting, scenarioWith(), cut), std::vector<std::string>{});

  Lines spinning;
  spinning.upToPages();
  // cdb() adds 5 before it stamps the line and the loop takes 5 off again, so all 80 commands
  // carry the same time.
  spinning.t += 5;
  for (int i = 0; i < 80; ++i) {
    spinning.cdb("00 00 00 00 00 00", 130, {}, {}, 2, 5000);
    spinning.t -= 5;  // answered at once: no time passes
  }
  EXPECT_EQ(broken(spinning, scenarioWith(), cut), std::vector<std::string>{"loops-take-time"});

  ProcessEnd hung;
  hung.killedAtTimeBound = true;
  // Being stopped at the time bound is a breach in itself, and the spinning loop is still reported
  // beside it.
  EXPECT_EQ(broken(spinning, scenarioWith(), hung), (std::vector<std::string>{"within-real-time", "loops-take-time"}));

  // A run cut off anywhere but in a media loop is a run that does not end.
  Lines pagesForEver;
  pagesForEver.upToPages().pages(0, 63).pages(0, 63);
  const auto names = broken(pagesForEver, scenarioWith(), cut);
  EXPECT_EQ(std::count(names.begin(), names.end(), "ends-as-allowed"), 1);
}

TEST(FaultMatrixRules, StallsAreAllowedOnlyWhereTheProgramRightlyWaits) {
  // The lines are taken by value, so the stall is added to a copy and the caller's transcript
  // stays as it was.
  const auto stalled = [](Lines l, const std::string& screen, const std::string& text) {
    l.event({{"ev", "stalled"}, {"screen", screen}, {"text", text}});
    return l;
  };
  const ProcessEnd one = exited(1);
  Lines base;
  base.upToPages();

  Lines latest;
  latest.cdb("00 00 00 00 00 00", 4, 0x3A).cdb("00 00 00 00 00 00", 4, 0x3A).cdb("12 00 00 00 20 00", 1, {}, Lines::kInquiry);
  // The drive already has the new revision, so the Update is turned down with a message and the
  // program is right to wait on the main screen.
  latest.cdb(Lines::kRevisionRead, 1, {}, "32 4B 51 39");
  latest.screen("main", "open", {{"lists", {{"1001", {"SCSI Port0 ID2 KOLVAR  KV930             Ver.2.KQ "}}}}});
  latest.msgbox("The selected drive's firmware is the latest version!");
  EXPECT_EQ(broken(stalled(latest, "main", "screen main waits for input; the script has no step for it"),
                   scenarioWith(), one),
            std::vector<std::string>{});
  // The same stall on the transfer screen is a breach, since that screen is not meant to wait for
  // the user.
  const auto names = broken(stalled(base, "transfer", "screen transfer waits for input; the script has no step for it"),
                            scenarioWith(), one);
  EXPECT_EQ(std::count(names.begin(), names.end(), "ends-as-allowed"), 1);
}

TEST(FaultMatrixRules, AViolationThatFollowsAnUnconfirmedMaintenanceSwitchIsTheFaultsDoing) {
  const auto withSwitch = [](int status) {
    Lines l;
    // The status here decides how the violation after it is judged. Refused with 4, the switch
    // never took hold because of a fault, and nothing is reported; done with 1, the violation
    // counts against the program.
    l.cdb("FE 01 00 00 00 00 00 00 00 00 00 00", status);
    l.event({{"ev", "violation"}, {"text", "memory read outside the maintenance switch on a 512 KiB drive"}});
    l.cdb(Lines::kRevisionRead, 4, 0x2C).exit();
    return l;
  };
  EXPECT_EQ(broken(withSwitch(4)), std::vector<std::string>{});
  EXPECT_EQ(broken(withSwitch(1)), std::vector<std::string>{"no-protocol-violation"});
}

TEST(FaultMatrixRules, ProcessEndsAreJudgedByHowTheRunEnded) {
  Lines l;
  l.upToPages().pages(0, 63).rest().exit();
  // The transcript is complete and keeps the rules, so what is reported comes from the process end
  // alone: signal 11, SIGSEGV, breaks one rule and exit status 2 another.
  ProcessEnd crashed;
  crashed.signal = 11;
  EXPECT_EQ(broken(l, scenarioWith(), crashed), std::vector<std::string>{"process-ends-cleanly"});
  ProcessEnd refused;
  refused.exitStatus = 2;
  EXPECT_EQ(broken(l, scenarioWith(), refused), std::vector<std::string>{"scenario-played"});

  Lines noExit;
  noExit.upToPages().pages(0, 63).rest();
  EXPECT_EQ(broken(noExit), std::vector<std::string>{"ends-as-allowed"});

  const ScenarioFacts facts = factsOf(scenarioWith());
  const Transcript transcript = readTranscript(l.text(), facts);
  SanitizerScan scan;
  // The mark split between two pieces of standard error.
  scan.feed(std::string(100000, 'x') + "\n==1==ERROR: Address");
  scan.feed("Sanitizer: heap-use-after-free on address 0x1\nmore\n");
  // The report starts at "ERROR:" and stops at the end of that line: neither the "==1==" before it
  // nor "more" after it belongs to it.
  EXPECT_EQ(scan.report(), "ERROR: AddressSanitizer: heap-use-after-free on address 0x1");
  const ProcessEnd clean = exited(0);
  const auto breaches = judge(fault_matrix::Run{facts, transcript, clean, "", scan.report()});
  ASSERT_EQ(breaches.size(), 1u);
  EXPECT_EQ(breaches[0].rule, "no-sanitizer-report");

  // A line that is not JSON, anywhere in the transcript, fails the case.
  std::string garbled = l.text();
  garbled.insert(garbled.find('\n') + 1, "{\"t\":5,\"ev\":\"cdb\",\"cdb\n");
  const Transcript unreadable = readTranscript(garbled, facts);
  const auto names = judge(fault_matrix::Run{facts, unreadable, clean, ""});
  // The lines around the broken one are those of a good run, and the unreadable line is the single
  // breach expected.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rule, "transcript-readable");
  EXPECT_NE(names[0].detail.find("line 2"), std::string::npos) << names[0].detail;
}

// Every command of the Update goes to the drive the user picked: the media checks, the transfer, the
// read-back, the verification and PREVENT ALLOW, each one sent to 0:3 in turn.
TEST(FaultMatrixRules, EveryCommandOfTheUpdateGoesToTheSelectedDrive) {
  Lines good;
  good.upToPages().pages(0, 63).rest().exit();
  ASSERT_EQ(broken(good), std::vector<std::string>{});
  struct Case {
    const char* what;
    std::function<bool(const json&)> moved;  // the command sent to 0:3 instead
    std::vector<std::string> rules;
  };
  // rfind with position 0 looks at the start of the text and nowhere else, so this tests for a
  // prefix.
  const auto opIs = [](const char* prefix) {
    return [prefix](const json& l) { return l.at("cdb").get<std::string>().rfind(prefix, 0) == 0; };
  };
  // Picks the nth line that matches, counted from 1. The count sits behind a shared_ptr because a
  // lambda's call operator is const and std::function copies the lambda; the copies then share one
  // count. It is never set back, so a predicate serves for one pass over one transcript.
  const auto nth = [](std::function<bool(const json&)> which, int n) {
    return [which, n, count = std::make_shared<int>(0)](const json& l) { return which(l) && ++*count == n; };
  };
  // The numbers follow from the good transcript. TEST UNIT READY 1 and 2 belong to the scan, 3 to
  // 6 to the Update command's loop and 7 to 10 to the transfer's. The read-back and PREVENT ALLOW
  // occur once and need no number.
  const std::vector<Case> cases = {
      {"the Update's first media TUR", nth(opIs("00"), 3), {"commands-to-selected-drive"}},
      {"the transfer's last media TUR", nth(opIs("00"), 10),
       {"commands-to-selected-drive", "media-check-before-download"}},
      {"the tray query", nth(opIs("CB"), 1), {"commands-to-selected-drive", "media-check-before-transfer"}},
      {"the read-back", opIs("BC 00 00 00 00 91"), {"commands-to-selected-drive", "success-only-when-verified"}},
      {"the verification's revision read", nth(opIs("BC 00 00 04"), 2),
       {"commands-to-selected-drive", "success-only-when-verified"}},
      {"the verification's INQUIRY", nth(opIs("12"), 2), {"commands-to-selected-drive", "success-only-when-verified"}},
      {"PREVENT ALLOW", opIs("1E"), {"commands-to-selected-drive"}},
  };
  for (const Case& c : cases) {
    // Starts from a fresh copy, so a line moved in one case does not stay moved in the next.
    Lines l = good;
    for (json& line : l.lines) {
      // The kind of event is tested first because screens and messages have no "cdb" key, and at()
      // would throw on them.
      if (line.at("ev") == "cdb" && c.moved(line)) line["target"] = 3;
    }
    // The whole list is compared: a moved command must break the drive rule, and also the rule
    // that then misses its answer from 0:2, but no others.
    EXPECT_EQ(broken(l), c.rules) << c.what;
  }
}

}  // namespace
}  // namespace fault_matrix
