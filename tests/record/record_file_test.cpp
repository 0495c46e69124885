// The record's file, the trace held back from the disk during a download, the traces kept, and
// `updater --history`.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "record/history_table.h"
#include "record/interrupted_notice.h"
#include "record/recorder.h"
#include "record/trace_stream.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using record::Json;
using test_support::ScratchDir;

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
// Where the difference matters, the tests ask fs::exists.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mask keeps the permission bits and drops the file type. st starts zeroed, so a missing path
// gives mode 0 and fails the comparisons with 0600 and 0700.
unsigned mode(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(RecordFile, WhereTheRecordLives) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* folder;
  };
  // A null pointer stands for a variable that is not set, and an empty XDG value counts the same:
  // the folder below the home is used. With neither variable there is no place for a record, and
  // the result is an empty path.
  const Case cases[] = {
      {"/x/state", "/home/u", "/x/state/updater"},
      {nullptr, "/home/u", "/home/u/.local/state/updater"},
      {"", "/home/u", "/home/u/.local/state/updater"},
      {"relative/state", "/home/u", "/home/u/.local/state/updater"},  // only an absolute path counts
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(record::stateFolder(c.xdg, c.home), fs::path(c.folder)) << c.xdg;
}

TEST(RecordFile, EntriesAreReplacedByIdTheFileIsTheUsersAloneAndForeignLinesStay) {
  ScratchDir dir(ScratchDir::Aside);
  const record::RecordFile file(dir / "deep" / "updater");
  std::vector<std::string> lines;
  std::string why;
  ASSERT_TRUE(file.load(lines, why)) << "nothing recorded yet is an empty record";
  EXPECT_TRUE(lines.empty());

  // Two lines that are no entries: one is not JSON, the other is JSON without an id. put must
  // leave both where they are, and entries must skip them.
  lines = {"not json at all", R"({"no":"id"})"};
  record::RecordFile::put(lines, Json{{"id", "a"}, {"end", nullptr}});
  record::RecordFile::put(lines, Json{{"id", "b"}});
  // The second "a" takes the place of the first, so it still stands before "b" in the file. Within
  // an entry the fields keep the order they were put in, which is why "id" comes before "end" in
  // the expected text.
  record::RecordFile::put(lines, Json{{"id", "a"}, {"end", "finished"}});
  ASSERT_TRUE(file.store(lines, why)) << why;
  EXPECT_EQ(slurp(file.path()),
            "not json at all\n{\"no\":\"id\"}\n{\"id\":\"a\",\"end\":\"finished\"}\n{\"id\":\"b\"}\n");
  EXPECT_EQ(mode(file.path()), 0600u);
  EXPECT_EQ(mode(dir / "deep"), 0700u);
  EXPECT_FALSE(fs::exists(file.path().string() + ".new"));

  std::vector<std::string> again;
  ASSERT_TRUE(file.load(again, why));
  const auto entries = record::RecordFile::entries(again);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["id"], "a");
  EXPECT_EQ(entries[1]["id"], "b");
}

TEST(RecordFile, AFifoInTheRecordsPlaceCannotBeReadAndHoldsNothingUp) {
  // Opening it to read would wait for a writer for ever, at every start and every --history.
  ScratchDir dir(ScratchDir::Aside);
  const record::RecordFile file(dir.path());
  ASSERT_EQ(::mkfifo(file.path().c_str(), 0600), 0);
  // Filled beforehand, so that the last check shows load emptying the list even when it fails.
  std::vector<std::string> lines{"left from before"};
  std::string why;
  EXPECT_FALSE(file.load(lines, why));
  EXPECT_EQ(why, file.path().string() + ": not a regular file");
  EXPECT_TRUE(lines.empty());
}

TEST(TraceStream, HeldInMemoryUntilKeptThenHeldDuringTheDownloadThenLetOut) {
  ScratchDir dir(ScratchDir::Aside);
  std::ostringstream also;
  const fs::path path = dir / "trace.jsonl";
  {
    // The inner scope ends the stream's life before the last read of the file: "exit" is written
    // without a flush, and the destructor has to see that it reaches the disk.
    record::TraceStream trace(&also);
    trace << "start-up\n" << std::flush;
    EXPECT_FALSE(fs::exists(path)) << "a run without an update writes no trace";
    std::string why;
    // keepIn writes out at once what was held so far and then holds again, so a flush by the
    // writer does not reach the file until letOut. After letOut, a flush goes straight through.
    ASSERT_TRUE(trace.keepIn(path, why)) << why;
    EXPECT_EQ(slurp(path), "start-up\n");
    EXPECT_EQ(mode(path), 0600u);
    trace << "page 0\n" << std::flush;
    EXPECT_EQ(slurp(path), "start-up\n") << "nothing reaches the disk during the download";
    trace.letOut();
    EXPECT_EQ(slurp(path), "start-up\npage 0\n");
    trace << "result\n" << std::flush;
    EXPECT_EQ(slurp(path), "start-up\npage 0\nresult\n");
    trace << "exit\n";
  }
  EXPECT_EQ(slurp(path), "start-up\npage 0\nresult\nexit\n");
  EXPECT_EQ(also.str(), "start-up\npage 0\nresult\nexit\n") << "the test's transcript gets every line at once";
}

TEST(Recorder, KeepsTheTracesOfTheLastTenUpdatesAndNamesEachInItsEntry) {
  ScratchDir dir(ScratchDir::Aside);
  std::ostringstream err;
  int minute = 0;
  record::Recorder recorder(dir.path(), err, [&minute] {
    return std::chrono::system_clock::time_point(std::chrono::minutes(minute));
  });
  // The clock reads this counter by reference, so each update begins one minute after the last,
  // and the sorted trace names are expected to follow that order. A trace lives for one round
  // only, so the recorder must be given the new one before begin.
  for (minute = 0; minute < 12; ++minute) {
    record::TraceStream trace;
    recorder.setTrace(&trace);
    trace << "update " << minute << '\n' << std::flush;
    recorder.begin(record::UpdateFacts{});
    recorder.downloadStarting();
    recorder.finish(record::Ending::Finished, 0, "2KQ9");
  }
  std::vector<std::string> traces;
  for (const auto& item : fs::directory_iterator(dir.path()))
    if (item.path().filename().string().rfind("trace-", 0) == 0) traces.push_back(item.path().filename());
  std::sort(traces.begin(), traces.end());
  // Twelve updates with ten traces kept leave those of minutes 2 to 11, so the first name in
  // sorted order has to be the one in entries[2].
  ASSERT_EQ(traces.size(), 10u);
  std::vector<std::string> lines;
  std::string why;
  ASSERT_TRUE(recorder.file().load(lines, why));
  const auto entries = record::RecordFile::entries(lines);
  ASSERT_EQ(entries.size(), 12u) << "the record itself keeps every entry";
  EXPECT_EQ(entries[2]["trace"], traces.front()) << "the oldest two traces went";
  EXPECT_EQ(entries[11]["trace"], traces.back());
  EXPECT_EQ(slurp(dir / traces.back()), "update 11\n");
  EXPECT_EQ(err.str(), "");
}

TEST(Recorder, AHeldSignalThatEndsTheRunIsItsEndingAndTheTraceGoesOutFirst) {
  ScratchDir dir(ScratchDir::Aside);
  std::ostringstream err;
  record::Recorder recorder(dir.path(), err);
  record::TraceStream trace;
  recorder.setTrace(&trace);
  recorder.begin(record::UpdateFacts{});
  recorder.downloadStarting();
  trace << "page 63\n" << std::flush;
  recorder.attemptEnded("complete", 0);
  // The signal number makes this call the end of the entry, although finish is not called. The
  // trace object is still alive when its file is read below, so "page 63" cannot have got there
  // through the destructor.
  recorder.downloadEnded(0, SIGTERM);
  std::vector<std::string> lines;
  std::string why;
  ASSERT_TRUE(recorder.file().load(lines, why));
  const Json entry = record::RecordFile::entries(lines).at(0);
  EXPECT_EQ(entry["end"], "signal");
  EXPECT_EQ(entry["signal"], "SIGTERM");
  EXPECT_EQ(entry["download"], "ended");
  EXPECT_TRUE(entry.contains("ended"));
  EXPECT_EQ(slurp(dir / entry["trace"].get<std::string>()), "page 63\n");
}

// The record holds what drives and files said: the table shows their control characters as "?", so
// that a revision that reads as an escape sequence does not act on the terminal.
TEST(History, ControlCharactersFromTheRecordReadAsQuestionMarks) {
  const Json entry = Json::parse(
      R"({"id":"1","started":"2026-12-01T10:00:00Z\u0007","backend":{"kind":"sg","node":"/dev/sg1\u009b"},)"
      R"("adapter":0,"target":2,"drive":{"product":"KV\u001b[2J","revision":"\u001b]0;"},)"
      R"("image":{"class":"256K","version":"2K\rQ9"},"status":0,"meaning":"no\tfailure","verified":"\u007f","end":"finished"})");
  std::ostringstream out;
  record::printHistory({entry}, out);
  const std::string table = out.str();
  EXPECT_NE(table.find("?]0;"), std::string::npos) << table;
  EXPECT_NE(table.find("KV?[2J 0:2 /dev/sg1?"), std::string::npos) << table;
  EXPECT_NE(table.find("2K?Q9 256K"), std::string::npos) << table;
  EXPECT_NE(table.find("0 no?failure"), std::string::npos) << table;
  for (const char c : table) {
    // Where char is signed, bytes from 80h up are negative and would fail the range check without
    // the cast. U+009B is C2h 9Bh in UTF-8, and both bytes pass here; the search for "/dev/sg1?"
    // above is what covers it.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int(byte) << " in " << table;
  }
}

// A line with an id whose fields the program reads are not of the types it writes them in is kept as
// it is and read as no entry: neither the table nor the next start's notice of an update that never
// ended trips over it, and it is not marked as seen.
TEST(RecordFile, ALineWithAFieldOfAnotherTypeIsKeptButNotRead) {
  // An update that never ended, as the program writes it; each case spoils one field.
  const Json unfinished = Json::parse(
      R"({"id":"x","started":"2026-12-01T10:00:00Z","backend":{"kind":"sg","node":"/dev/sg1","address":"1:0:2:0"},)"
      R"("adapter":0,"target":2,"drive":{"vendor":"KOLVAR","product":"KV930","revision":"1000"},)"
      R"("image":{"class":"256K","version":"2KQ9"},"download":"begun"})");
  // Each pair is a JSON pointer and the JSON text put there. A field the entry lacks, such as /end
  // or /seen, is added with the wrong type. The match is strict: 2.5 is a number but no target,
  // and a null trace is not the same as no trace.
  const std::vector<std::pair<const char*, const char*>> spoilt = {
      {"/id", "5"},           {"/adapter", "\"0\""},     {"/target", "2.5"},        {"/started", "5"},
      {"/end", "1"},          {"/signal", "[]"},         {"/download", "{}"},       {"/meaning", "3"},
      {"/verified", "false"}, {"/status", "\"0\""},      {"/seen", "\"yes\""},      {"/ended", "0"},
      {"/trace", "null"},     {"/backend", "[]"},        {"/drive", "\"KV930\""},   {"/image", "[1]"},
      {"/drive/revision", "1000"}, {"/drive/vendor", "null"}, {"/backend/node", "7"}, {"/backend/kind", "{}"},
      {"/image/version", "[]"},    {"/image/class", "true"},
  };
  // An intact entry beside the spoilt one shows that a bad line does not cost its neighbours. It
  // is finished, so the next start has no reason to take it.
  const std::string good =
      R"({"id":"y","started":"2026-12-02T10:00:00Z","adapter":1,"target":4,"status":0,"meaning":"no failure","end":"finished"})";
  // Whether the next start takes an unfinished entry from these lines, and leaves them as they were.
  const auto taken = [](const std::vector<std::string>& lines) {
    ScratchDir dir(ScratchDir::Aside);
    std::string why;
    EXPECT_TRUE(record::RecordFile(dir.path()).store(lines, why)) << why;
    std::ostringstream err;
    record::Recorder recorder(dir.path(), err);
    const bool took = recorder.takeInterrupted().has_value();
    // Only a start that takes nothing has to leave the file byte for byte as it was. The
    // comparison reads two lines, so callers must pass exactly two.
    if (!took) {
      EXPECT_EQ(slurp(record::RecordFile(dir.path()).path()), lines[0] + "\n" + lines[1] + "\n");
    }
    return took;
  };
  // The entry must be taken while it is still intact; otherwise a refusal below might have some
  // other cause than the one spoilt field.
  EXPECT_TRUE(taken({unfinished.dump(), good})) << "the entry as written is read";
  for (const auto& [pointer, value] : spoilt) {
    SCOPED_TRACE(std::string(pointer) + " = " + value);
    Json entry = unfinished;
    entry[Json::json_pointer(pointer)] = Json::parse(value);
    const std::vector<std::string> lines = {entry.dump(), good};
    const std::vector<Json> entries = record::RecordFile::entries(lines);
    EXPECT_EQ(entries.size(), 1u);
    std::ostringstream table;
    EXPECT_NO_THROW(record::printHistory(entries, table));
    for (const Json& e : entries) {
      EXPECT_EQ(e["id"], "y");
      EXPECT_NO_THROW(record::interruptedText(e, false));
      EXPECT_NO_THROW(record::interruptedLine(e, "history.jsonl"));
    }
    EXPECT_FALSE(taken(lines));
  }
}

#ifdef UPDATER_BINARY
// Entries as the program writes them: a success, a failure, an update killed mid-download, one that
// ended before anything was sent.
TEST(History, TheProgramPrintsTheRecordNewestFirstOrAsStored) {
  ScratchDir dir;  // the current folder: the outputs land in it
  const std::vector<std::string> stored = {
      R"({"id":"1","started":"2026-12-01T10:00:00Z","backend":{"kind":"sg","node":"/dev/sg1","address":"1:0:2:0"},"adapter":0,"target":2,"drive":{"vendor":"KOLVAR","product":"KV930","revision":"1000"},"image":{"class":"256K","version":"2KQ9"},"download":"ended","status":0,"meaning":"no failure","verified":"2KQ9","end":"finished"})",
      R"({"id":"2","started":"2026-12-02T11:00:00Z","backend":{"kind":"emulated"},"adapter":1,"target":4,"drive":{"vendor":"KOLVAR","product":"KV930","revision":"2KQ9"},"image":{"class":"512K","version":"3AB0"},"download":"ended","status":51,"meaning":"the drive still reported the download as incomplete after three downloads","end":"finished"})",
      R"({"id":"3","started":"2026-12-03T12:00:00Z","backend":{"kind":"emulated"},"adapter":0,"target":2,"drive":{"vendor":"KOLVAR","product":"KV930","revision":"1000"},"image":{"class":"256K","version":"2KQ9"},"download":"begun","end":"interrupted","seen":true})",
      R"({"id":"4","started":"2026-12-04T13:00:00Z","backend":{"kind":"emulated"},"adapter":0,"target":2,"drive":{"vendor":"KOLVAR","product":"KV930","revision":"1000"},"image":{"class":"256K","version":"2KQ9"},"download":"not begun","status":130,"meaning":"the drive stopped answering; it must be power-cycled","end":"finished"})",
  };
  std::string why;
  // The program is started with XDG_STATE_HOME set to the scratch folder and adds "updater"
  // itself, so the entries have to be stored one level down.
  ASSERT_TRUE(record::RecordFile(dir / "updater").store(stored, why)) << why;
  const std::string env = "env XDG_STATE_HOME=" + dir.path().string() + " " UPDATER_BINARY;
  ASSERT_EQ(std::system((env + " --history > table.txt 2> err.txt").c_str()), 0) << slurp("err.txt");
  // The stored order is reversed. ENDED does not simply repeat "end": entry 4 is "finished" but
  // sent nothing, and reads "nothing sent". DRIVE closes with the node for the sg back end and
  // with the kind for the emulated one, and "-" stands for a value the entry lacks.
  EXPECT_EQ(slurp("table.txt"),
            "STARTED                  DRIVE               BEFORE  AFTER  IMAGE      ENDED         STATUS\n"
            "2026-12-04 13:00:00 UTC  KV930 0:2 emulated  1000    -      2KQ9 256K  nothing sent  130 the drive stopped "
            "answering; it must be power-cycled\n"
            "2026-12-03 12:00:00 UTC  KV930 0:2 emulated  1000    -      2KQ9 256K  interrupted   -\n"
            "2026-12-02 11:00:00 UTC  KV930 1:4 emulated  2KQ9    -      3AB0 512K  finished      51 the drive still "
            "reported the download as incomplete after three downloads\n"
            "2026-12-01 10:00:00 UTC  KV930 0:2 /dev/sg1  1000    2KQ9   2KQ9 256K  finished      0 no failure\n"
            "\nRecord: " + (dir / "updater" / "history.jsonl").string() +
                "; the traces of the last updates beside it.\n");
  // With --json the lines come out in their stored order and unchanged, without the heading or the
  // closing line about the record.
  ASSERT_EQ(std::system((env + " --history --json > stored.txt 2> err.txt").c_str()), 0);
  EXPECT_EQ(slurp("stored.txt"), stored[0] + "\n" + stored[1] + "\n" + stored[2] + "\n" + stored[3] + "\n");
  // --json alone, or the history with a run's options, is a usage error.
  EXPECT_EQ(WEXITSTATUS(std::system((env + " --json > /dev/null 2> err.txt").c_str())), 2);
  // std::system returns a wait status, from which the exit code 2 has to be extracted. The checks
  // for 0 above can compare it directly, since a wait status of 0 already means a normal exit with
  // code 0.
  EXPECT_EQ(WEXITSTATUS(std::system((env + " --history --emulate > /dev/null 2> err.txt").c_str())), 2);
}
#endif

}  // namespace
