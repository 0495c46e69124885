// The arguments of `updater`: what each line asks for, and the folder the run works in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "updater/command_line.h"
#include "tests/support/program_fixture.h"

namespace startup_test {
namespace {

// Passes argument lists to updater::parseCommandLine and checks how it ends: a filled line with
// code 0, no line with code 2 and an error text, or no line with code 0 and text on the output.
// Each test goes through parse(), which gathers the optional line, the code and both streams into
// one Parsed. The code starts at -1, a value no test expects, so a parser that leaves it unset is
// caught. Tests that name files make a ScratchDir first, because relative arguments depend on the
// current directory.
struct Parsed {
  std::optional<updater::CommandLine> line;
  int code = -1;
  std::string out, err;
};

// The pointers in argv borrow from args, so the program name goes in first: a later insert could
// move the strings and leave the pointers dangling. No null pointer ends the array, so the parser
// must go by the count.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "updater");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  Parsed p;
  std::ostringstream out, err;
  p.line = updater::parseCommandLine(static_cast<int>(argv.size()), argv.data(), "CDRFIRM.BIN", out, err, p.code);
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(CommandLine, AFolderOrTheImageNamesTheFolderToWorkIn) {
  ScratchDir dir;
  fs::create_directories("drive folder/sub");
  std::ofstream("drive folder/CDRFIRM.BIN").close();
  std::ofstream("drive folder/other.bin").close();
  struct Case {
    std::vector<std::string> args;
    // Kept as typed: "drive folder/sub/" keeps its slash, an image path loses its last part, a
    // bare CDRFIRM.BIN gives "." and no argument gives an empty string.
    std::string folder;  // what the run works in
    bool emulate;
    std::string scenario;
  } cases[] = {
      {{}, "", false, ""},
      {{"drive folder"}, "drive folder", false, ""},
      {{"drive folder/sub/"}, "drive folder/sub/", false, ""},
      {{"drive folder/CDRFIRM.BIN"}, "drive folder", false, ""},
      // The image may be missing: the program reports that itself, in that folder.
      {{"drive folder/sub/CDRFIRM.BIN"}, "drive folder/sub", false, ""},
      {{"CDRFIRM.BIN"}, ".", false, ""},
      {{(dir.path() / "drive folder" / "CDRFIRM.BIN").string()}, (dir.path() / "drive folder").string(), false, ""},
      // --emulate never takes the folder after it for a scenario.
      {{"--emulate", "drive folder"}, "drive folder", true, ""},
      {{"--emulate"}, "", true, ""},
      // A scenario named on the line is found where the line was typed, whatever folder the run uses.
      {{"--emulate=s.json", "drive folder"}, "drive folder", true, (dir.path() / "s.json").string()},
      {{"--emulate=/x/s.json"}, "", true, "/x/s.json"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const Parsed p = parse(c.args);
    // Stops before p.line is dereferenced below; it leaves the whole test, so the cases after a
    // failing one do not run.
    ASSERT_TRUE(p.line) << p.err;
    EXPECT_EQ(p.code, 0);
    EXPECT_EQ(p.line->folder, c.folder);
    EXPECT_EQ(p.line->emulate, c.emulate);
    EXPECT_EQ(p.line->scenario, c.scenario);
    EXPECT_FALSE(p.line->history);
    EXPECT_EQ(p.err, "");
  }
  const Parsed history = parse({"--json", "--history"});
  ASSERT_TRUE(history.line) << history.err;
  EXPECT_TRUE(history.line->history);
  EXPECT_TRUE(history.line->json);
}

TEST(CommandLine, UsageErrorsAreOneLineThatNamesTheProgram) {
  ScratchDir dir;
  fs::create_directories("d");
  std::ofstream("d/other.bin").close();
  // Differs from the image name only in case: the file exists and is still refused, so the name
  // must match exactly.
  std::ofstream("d/cdrfirm.bin").close();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"d/other.bin"}, "must be named CDRFIRM.BIN"},
      {{"d/cdrfirm.bin"}, "must be named CDRFIRM.BIN"},
      {{"missing"}, "no such folder or image"},
      {{"missing/CDRFIRM.BIN"}, "no folder missing"},
      {{""}, "no such folder or image"},
      {{"d", "d"}, "not expected"},
      {{"--frobnicate"}, "frobnicate"},
      {{"--version=3"}, "version"},
      {{"--json"}, "--json goes with --history"},
      {{"--history", "--emulate"}, "--history takes no other option"},
      {{"--history", "--text"}, "--history takes no other option"},
      {{"--history", "d"}, "--history takes no other option"},
  };
  for (const Case& c : cases) {
    // Reads the first argument, so each case needs at least one, even if it is empty.
    SCOPED_TRACE(c.args[0]);
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.line);
    EXPECT_EQ(p.code, 2);
    EXPECT_EQ(p.out, "");
    // rfind from position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(p.err.rfind("updater: ", 0), 0u) << p.err;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    EXPECT_NE(p.err.find(c.says), std::string::npos) << p.err;
  }
}

TEST(CommandLine, HelpAndVersionEndAtOnce) {
  const Parsed version = parse({"--version"});
  EXPECT_FALSE(version.line);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "updater 2.10\n");
  const Parsed help = parse({"--help"});
  EXPECT_FALSE(help.line);
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("FOLDER|IMAGE"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--emulate"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace startup_test
