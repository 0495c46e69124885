// What each ending of an update leaves in the update record, that the entry is on disk before the
// first page goes out, the next start's message after an update that never ended, and a record that
// cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <streambuf>

#include "app/program.h"
#include "record/recorder.h"
#include "tests/support/program_fixture.h"
#include "tests/support/transcript_tap.h"
#include "tests/support/update_rig.h"

namespace {

using emulator::DriveConfig;
using image::ImageClass;
using record::Json;
using rig::Rig;
using test_support::ScratchDir;

// RecordedUpdate's recorder reads this as its clock, so an entry's "started" can be compared as
// exact text: sys_days counts from midnight UTC, and 17 hours more give 2026-12-31T17:00:00Z in
// whatever time zone the test runs.
constexpr auto kMoment = std::chrono::sys_days{std::chrono::year{2026} / 12 / 31} + std::chrono::hours{17};

// A failed load is reported here but does not stop the caller. Lines that are no entries are left
// out, so the size of the result counts entries, not lines of the file.
std::vector<Json> entriesIn(const std::filesystem::path& folder) {
  std::vector<std::string> lines;
  std::string why;
  EXPECT_TRUE(record::RecordFile(folder).load(lines, why)) << why;
  return record::RecordFile::entries(lines);
}

// Passes every transcript byte on to the rig's own transcript and, when the download's first command
// (a page write, or the preparation before the pages) has gone out, takes a copy of the record as it
// stands on disk at that moment; and again once the removal is allowed after the download.
class FirstPageWatch : public test_support::TranscriptTap {
 public:
  // The base is built before folder_, and the callback handed to it reads folder_ through this. It
  // may therefore run only once construction is over, and the watch must stay where it was built.
  FirstPageWatch(std::ostream& to, std::filesystem::path folder)
      : TranscriptTap(to, [this](const std::string& line) { look(line); }), folder_(std::move(folder)) {}
  std::optional<std::vector<Json>> atFirstPage;
  std::optional<std::vector<Json>> atAllowRemoval;  // right after the download's last command

 private:
  // Each copy is taken once. Later page writes leave atFirstPage alone, and a 1E command counts
  // only after a download command, so that one sent earlier in the run does not use up the second
  // copy.
  void look(const std::string& line) {
    const bool download = line.find("\"cdb\":\"F0 ") != std::string::npos ||
                          line.find("\"cdb\":\"BD 00 55 ") != std::string::npos;
    if (!atFirstPage && download) atFirstPage = entriesIn(folder_);
    if (atFirstPage && !atAllowRemoval && line.find("\"cdb\":\"1E 00 00") != std::string::npos)
      atAllowRemoval = entriesIn(folder_);
  }
  std::filesystem::path folder_;
};

// One update on the update rig with the record in a folder of the test's own.
struct RecordedUpdate {
  // The members are built in the order they stand in: the recorder needs the folder and err, the
  // watch needs the rig's output and the folder, and the stream needs the watch as its buffer.
  // Moving one above what it uses would hand over something not yet built.
  Rig r;
  ScratchDir state{ScratchDir::Aside, "updater-state"};
  std::ostringstream err;
  record::Recorder recorder{state.path(), err, [] { return std::chrono::system_clock::time_point(kMoment); }};
  FirstPageWatch watch{r.out, state.path()};
  std::ostream watched{&watch};

  // Both are set before the run starts: the recorder so that the update is recorded from its
  // beginning, the transcript so that the watch sees the commands go by.
  RecordedUpdate() {
    r.services.record = &recorder;
    r.platform.setTranscript(platform::Transcript(watched, r.platform.clock()));
  }
  std::vector<Json> entries() const { return entriesIn(state.path()); }
};

using rig::driveKindOf;

using rig::checkCondition;
using rig::fault;
// The same request status ends an update with different numbers, depending on the command that
// meets it: 4 on the preparation gives 85, and 4 on the memory reads of the read-back gives 4.
emulator::Outcome requestStatus(std::uint8_t status) {
  emulator::Outcome o;
  o.requestStatus = status;
  return o;
}
emulator::Outcome swallowed() {
  emulator::Outcome o;
  o.neverCompletes = true;
  return o;
}

TEST(UpdateRecord, EveryEndingOfAnUpdateLeavesOneEntryWrittenBeforeTheFirstPage) {
  struct Case {
    const char* name;
    ImageClass imageClass;
    std::function<void(DriveConfig&)> drive;
    int status;
    std::vector<std::string> outcomes;  // of each download, as recorded
    const char* verified;               // "" when the verification did not run
    // Runs as the transfer screen is answered, so a fault set here leaves the steps before that
    // screen as they were. Left empty, it is skipped.
    std::function<void(Rig&)> atProceed = {};
  };
  // The faults count commands from 1 and the message counts pages from 0, so the fifth F0 command
  // carries page 4. A 256K image goes out as 64 pages of 4K, hence 0 to 63.
  const std::string page4Failed = "the write of page 4 (pages 0 to 63) failed";
  // A download reported as not complete is tried again, three times in all, so that case lists
  // three equal outcomes; the others list one. A verified revision appears only after a "complete"
  // download, and it is recorded even when it is the wrong one: 2KQ8 with status 221.
  const Case cases[] = {
      {"success", ImageClass::Image256K, [](DriveConfig&) {}, 0, {"complete"}, "2KQ9"},
      {"512K success", ImageClass::Image512K, [](DriveConfig&) {}, 0, {"complete"}, "2KQ9"},
      {"a page write's sense code", ImageClass::Image256K,
       [](DriveConfig& d) { d.faults.push_back(fault(0xF0, 5, checkCondition(0x21))); }, 0x21, {page4Failed}, ""},
      {"a page write that never ends (255)", ImageClass::Image256K,
       [](DriveConfig& d) { d.faults.push_back(fault(0xF0, 5, swallowed())); }, 255, {page4Failed}, ""},
      {"the preparation fails (85)", ImageClass::Image256KPrep,
       [](DriveConfig& d) { d.faults.push_back(fault(0xBD, 0, requestStatus(4))); }, 85,
       {"the download preparation failed"}, ""},
      {"never complete (51)", ImageClass::Image256K, [](DriveConfig& d) { d.incompleteDownloads = -1; }, 51,
       {"the drive reported the download as not complete (state 01h)",
        "the drive reported the download as not complete (state 01h)",
        "the drive reported the download as not complete (state 01h)"},
       ""},
      {"the read-back ends in error (4)", ImageClass::Image256K,
       [](DriveConfig& d) {
         // Every memory read after the scan's revision read.
         for (std::uint32_t n = 2; n <= 6; ++n) d.faults.push_back(fault(0xBC, n, requestStatus(4)));
       },
       4,
       {"the read-back of the download state failed"}, ""},
      {"a 512K drive gone at the read-back (130)", ImageClass::Image512K,
       [](DriveConfig& d) { d.vanishAfterPage = 127; }, 130, {"the read-back of the download state failed"}, ""},
      {"another revision at verification (221)", ImageClass::Image256K,
       [](DriveConfig& d) { d.postUpdateRevision = emulator::field<4>("2KQ8"); }, 221, {"complete"}, "2KQ8"},
      {"no wait event after the pages (170)", ImageClass::Image256K, [](DriveConfig&) {}, 170,
       {"no wait event could be created after the pages"}, "",
       [](Rig& r) { r.platform.failEventCreations(-1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedUpdate u;
    DriveConfig d;
    d.kind = driveKindOf(c.imageClass);
    c.drive(d);
    u.r.image(c.imageClass);
    u.r.bus.addDrive(d);
    u.r.pressUpdate();
    u.r.script.then("transfer", rig::command(1), [&] {
      if (c.atProceed) c.atProceed(u.r);
    });
    u.r.script.click("result", 1);
    u.r.run(c.imageClass);

    ASSERT_TRUE(u.watch.atFirstPage.has_value()) << "the download began";
    ASSERT_EQ(u.watch.atFirstPage->size(), 1u);
    const Json& before = u.watch.atFirstPage->front();
    EXPECT_EQ(before["download"], "begun");
    EXPECT_FALSE(before.contains("end")) << "under way";
    EXPECT_EQ(before["drive"], (Json{{"vendor", "KOLVAR"}, {"product", "KV930"}, {"revision", "1000"}}));
    // Two optionals are equal only if both hold a value or neither does, and the first is known to
    // hold one. So this also shows that the removal command went out after the download, in the
    // failed cases too.
    EXPECT_EQ(u.watch.atAllowRemoval, u.watch.atFirstPage) << "nothing written while the download ran";

    const std::vector<Json> entries = u.entries();
    ASSERT_EQ(entries.size(), 1u);
    const Json& e = entries[0];
    // The ending is written into the entry that was on disk before the first page; a new id here
    // would mean that the update had been recorded afresh.
    EXPECT_EQ(e["id"], before["id"]);
    EXPECT_EQ(e["started"], "2026-12-31T17:00:00Z");
    EXPECT_EQ(e["end"], "finished");
    EXPECT_EQ(e["download"], "ended");
    EXPECT_EQ(e["status"], c.status);
    EXPECT_EQ(e["meaning"], record::statusMeaning(c.status));
    std::vector<std::string> outcomes;
    for (const Json& a : e["attempts"]) outcomes.push_back(a["outcome"]);
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(e.value("verified", ""), c.verified);
    EXPECT_EQ(e["backend"], (Json{{"kind", "emulated"}}));
    EXPECT_EQ(e["image"]["path"], (std::filesystem::current_path() / "CDRFIRM.BIN").string());
    EXPECT_EQ(e["image"]["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(u.err.str(), "");
  }
}

TEST(UpdateRecord, AnUpdateThatSentNothingIsRecordedAtItsEnd) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> stage;
    const char* end;
    int status;
  };
  // Cancelling is an ending of its own with status 0, while losing the drive counts as a finished
  // update with 130, the number that a drive lost at the read-back also gives.
  const Case cases[] = {
      {"cancelled on the transfer screen",
       [](Rig& r) {
         r.pressUpdate();
         r.script.then("transfer", rig::escape());
         r.script.then("main", rig::escape());
       },
       "cancelled", 0},
      {"the drive gone in the media loop",
       [](Rig& r) {
         r.pressUpdate(nullptr, 0, [&r] { r.bus.drive(0, 2)->setPresent(false); });
         r.script.click("result", 1);
       },
       "finished", 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedUpdate u;
    u.r.image(ImageClass::Image256K);
    u.r.bus.addDrive(DriveConfig{});
    c.stage(u.r);
    u.r.run(ImageClass::Image256K);
    EXPECT_FALSE(u.watch.atFirstPage.has_value());
    const std::vector<Json> entries = u.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["end"], c.end);
    EXPECT_EQ(entries[0]["status"], c.status);
    EXPECT_EQ(entries[0]["download"], "not begun");
    EXPECT_FALSE(entries[0].contains("trace"));
  }
}

TEST(UpdateRecord, AStateFolderThatCannotBeWrittenChangesNothingButOneLineOnStandardError) {
  ScratchDir aside(ScratchDir::Aside);
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // recorder tries to use a folder below it. A regular file in the path stops that even for root,
  // which missing permissions would not.
  std::ofstream(aside / "file") << "not a folder";
  auto run = [](record::Recorder* recorder) {
    Rig r;
    r.services.record = recorder;
    r.image(ImageClass::Image256K);
    r.bus.addDrive(DriveConfig{});
    r.pressUpdate();
    r.script.click("transfer", 1).click("result", 1);
    r.run(ImageClass::Image256K);
    return r.out.str();
  };
  std::ostringstream err;
  record::Recorder unwritable(aside / "file" / "updater", err);
  const std::string withRecord = run(&unwritable);
  EXPECT_EQ(withRecord, run(nullptr)) << "every screen and command as without a record";
  // Two runs that both stopped before the download would be equal as well; this rules that out.
  EXPECT_NE(withRecord.find("\"cdb\":\"F0 00"), std::string::npos) << "the pages went out";
  const std::string line = err.str();
  // The recorder is called at several moments of an update, such as its beginning, the start of
  // the download and its end, yet the failure may be told only once.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  EXPECT_EQ(line.rfind("updater: the update record cannot be written (", 0), 0u) << line;
  EXPECT_NE(line.find("the update goes on without it"), std::string::npos) << line;
}

// The next start after an update that began and never ended: the whole start-up chain on the headless
// back end, with a record staged in a folder of the test's own.
struct NextStart {
  startup_test::ProgramRun run;
  ScratchDir state{ScratchDir::Aside, "updater-state"};
  std::ostringstream err;
  record::Recorder recorder{state.path(), err};

  explicit NextStart(std::string locale) : run(std::move(locale)) {
    startup_test::writeImage({});
    run.script.click("terms", 1).click("notice", 1);
  }
  int go() { return app::runProgram(run.platform, run.emptyBus, run.catalogue, &recorder); }
};

// What marks the update as never ended is "begun" without an "end". The node and address belong to
// this staged entry and not to the headless run, so a message that names /dev/sg1 must have taken
// it from the record.
Json unfinishedEntry() {
  return Json::parse(R"({"id":"20261231T170000.000Z-42","started":"2026-12-31T17:00:00Z","program":"updater 2.10",
    "backend":{"kind":"sg","node":"/dev/sg1","address":"1:0:2:0"},"adapter":0,"target":2,
    "drive":{"vendor":"KOLVAR","product":"KV930","revision":"1000"},"download":"begun","attempts":[]})");
}

TEST(UpdateRecord, TheNextStartTellsOfAnUpdateThatNeverEndedOnceInTheProgramsLanguage) {
  struct Case {
    const char* locale;
    const char* beginning;
  };
  // Only the start of the text is compared. The fields are rewritten for the reader: adapter 0 and
  // target 2 become "SCSI Port0 ID2", and the T and Z of the time become a space and UTC.
  for (const Case& c : {Case{"0409", "The last firmware update did not finish.\r\n"
                                     "Drive: KOLVAR KV930, SCSI Port0 ID2 (/dev/sg1, 1:0:2:0), revision 1000\r\n"
                                     "Started: 2026-12-31 17:00:00 UTC\r\nIt stopped during the download.\r\n"},
                        Case{"0411", "前回のファームウェアのアップデートは完了していません。\r\n"}}) {
    SCOPED_TRACE(c.locale);
    NextStart first(c.locale);
    std::string why;
    ASSERT_TRUE(first.recorder.file().store({unfinishedEntry().dump()}, why)) << why;
    first.go();
    const auto boxes = first.run.transcript().events("msgbox");
    ASSERT_GE(boxes.size(), 1u);
    const Json& box = boxes[0];
    EXPECT_EQ(box["text"].get<std::string>().rfind(c.beginning, 0), 0u) << box["text"];
    // The detail is looked for in English under both locales; it is the text above that follows
    // the program's language.
    EXPECT_NE(box["detail"].get<std::string>().find("run the update again on that drive"), std::string::npos);
    EXPECT_NE(box["detail"].get<std::string>().find(first.recorder.file().path().string()), std::string::npos);
    // After the notice screen, before the scan.
    EXPECT_EQ(first.run.transcript().screensOpened(), (std::vector<std::string>{"terms", "notice"}));
    const std::vector<Json> entries = entriesIn(first.state.path());
    ASSERT_EQ(entries.size(), 1u);
    // Telling of the update also closes its entry on disk. The second start below relies on this
    // change to stay silent.
    EXPECT_EQ(entries[0]["end"], "interrupted");
    EXPECT_EQ(entries[0]["seen"], true);

    // Told once: the next start is the one a start without any record has.
    NextStart second(c.locale);
    // The entry goes over just as the first start left it, but into a new folder, so nothing else
    // of the first run can influence this one.
    ASSERT_TRUE(second.recorder.file().store({entries[0].dump()}, why)) << why;
    second.go();
    startup_test::ProgramRun plain(c.locale);
    startup_test::writeImage({});
    plain.script.click("terms", 1).click("notice", 1);
    plain.run();
    EXPECT_EQ(second.run.transcript().lines(), plain.transcript().lines());
    EXPECT_EQ(first.err.str() + second.err.str(), "");
  }
}

}  // namespace
