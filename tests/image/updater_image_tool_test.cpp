// Runs the updater-image binary and checks its report against sums and classes worked out here,
// straight from the bytes of the file, without the image library.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "flipping_writer.h"
#include "image_dir.h"

namespace {

// Runs the tool through the shell and compares its exit code and printed text with values computed
// from the image file itself. In the table test the tool writes a file, the test loads the bytes
// and derives class, sum and verdict from them, and the report of info is split into named values
// for comparison. The expectation starts from the written bytes and not from the make options, so
// whatever make fills in by itself is covered too. The remaining tests check how stored fields are
// shown and what exit codes 1 and 2 stand for.
struct ToolRun {
  int exitCode;
  std::string output;
};

// The shell parses args, so single quotes inside them work as on a command line. Stderr is merged
// into the output because the tests search it for error texts. A failed popen or anything but a
// normal exit gives -1, a code no test expects.
ToolRun runTool(const std::string& args) {
  const std::string command = std::string("'") + UPDATER_IMAGE_TOOL + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "key:   value" lines of the report.
std::map<std::string, std::string> reportLines(const std::string& output) {
  std::map<std::string, std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    // Indented lines are skipped so that continuation text with a colon cannot become a key.
    if (colon == std::string::npos || line.starts_with(" ")) continue;
    const auto value = line.find_first_not_of(' ', colon + 1);
    lines[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return lines;
}

struct Expected {
  std::string className;
  std::uint32_t sum;
  bool accepted;
  bool synthetic;
};

// The image rules, worked out independently of the library.
Expected expectedFor(const std::vector<std::uint8_t>& b) {
  // Gives an empty string when the field would run past the end of the file, so every comparison
  // with it fails.
  const auto text = [&](std::size_t at, std::size_t n) {
    return at + n <= b.size() ? std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n))
                              : std::string();
  };
  Expected e;
  // Only a file of exactly 524288 bytes is summed in full. One of 524289 bytes counts as a 256K
  // image, and its bytes from 0x40000 on stay out of the sum.
  std::size_t range = 262144;
  if (b.size() == 524288) {
    e.className = "Image512K";
    range = 524288;
  } else {
    e.className = text(196113, 7) == "RQ-1400" ? "Image256KPrep" : "Image256K";
  }
  e.sum = 0;
  // A short file is summed up to its end. 32 bits suffice: 524288 bytes of FFh add up to
  // 133693440.
  for (std::size_t i = 0; i < range && i < b.size(); ++i) e.sum += b[i];
  // The length counts as well: a file of 0x3ffff bytes holds both names but is one byte short of
  // the range, so it is refused.
  e.accepted = text(196105, 8) == "KOLVAR  " && text(196113, 8) == "KV730   " && b.size() >= range;
  e.synthetic = text(0x20000, 32) == "*SYNTHETIC IMAGE - NOT FIRMWARE*";
  return e;
}

std::string hex(std::uint32_t v, int digits) {
  char buf[16];
  // Pads with zeros to the given width: 1Fh with 4 digits becomes "001Fh".
  std::snprintf(buf, sizeof buf, "%0*Xh", digits, v);
  return buf;
}

class UpdaterImageTool : public testing_image::ImageDir {};

TEST_F(UpdaterImageTool, InfoAgreesWithTheBytesMakeWrote) {
  const char* cases[] = {
      "",
      "--seed 99",
      "--size 524288",
      "--size 524288 --product RQ-1400",
      "--size 524289 --set 0x40000=ffffffff",
      "--fill ff",
      "--fill 0 --version 'A\\x00CD'",
      "--vendor 'KOLVAR\\x00 '",
      "--product RQ-1400",
      "--size 196128",  // ends one byte short of the identification block
      "--size 196129",
      "--size 0x3ffff",
      "--set 196111=0020",  // a zero byte where the vendor pattern has a space
      "--set 0x2001f=2e",   // the last byte of the synthetic mark overwritten
      "--size 0x2001f",     // too short for the whole mark
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    // Every case writes the same img.bin, which make refuses to replace without --force.
    const ToolRun made = runTool(std::string("make --force ") + args + " img.bin");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const Expected e = expectedFor(readFile("img.bin"));

    const ToolRun info = runTool("info img.bin");
    // Not const, because operator[] inserts an empty value for a missing line; the comparison then
    // fails and prints the report.
    auto lines = reportLines(info.output);
    EXPECT_EQ(info.exitCode, e.accepted ? 0 : 1) << info.output;
    // The added space keeps "Image256K" from matching a report that says "Image256KPrep".
    EXPECT_TRUE(lines["class"].starts_with(e.className + " ")) << info.output;
    EXPECT_TRUE(lines["sum"].starts_with(hex(e.sum, 8))) << info.output;
    EXPECT_EQ(lines["checksum sent"], hex(e.sum & 0xFFFF, 4)) << info.output;
    EXPECT_EQ(lines["start-up"], e.accepted ? "accepted" : "refused") << info.output;
    EXPECT_EQ(lines["synthetic"], e.synthetic ? "yes (a test image, not firmware: never sent to a real drive)" : "no")
        << info.output;
  }
}

TEST_F(UpdaterImageTool, ShowsFieldsVersionAndParametersAsStored) {
  ASSERT_EQ(runTool("make --vendor 'KOLVAR\\x00' --version '1\\x002Z' --p0 0x12 --p1 52 --p2 43h x.bin").exitCode, 0);
  const ToolRun info = runTool("info x.bin");
  auto lines = reportLines(info.output);
  EXPECT_EQ(lines["vendor"], "\"KOLVAR\\x00 \"");
  EXPECT_EQ(lines["product"], "\"KV730           \"");
  EXPECT_EQ(lines["version"], "Ver.1. (raw 31 00 32 5A)");
  EXPECT_EQ(lines["P0 P1 P2"], "12h 34h 43h");
  EXPECT_EQ(lines["pages"], "64");
  EXPECT_NE(lines["identification"].find("vendor"), std::string::npos);

  // A parameter given as the character the help names is that character's byte; a digit is a number.
  ASSERT_EQ(runTool("make --p0 h --p1 7 --p2 V y.bin").exitCode, 0);
  EXPECT_EQ(reportLines(runTool("info y.bin").output)["P0 P1 P2"], "68h 07h 56h");
}

TEST_F(UpdaterImageTool, RefusalsAndUsageErrorsHaveTheirOwnExitCodes) {
  ASSERT_EQ(runTool("make a.bin").exitCode, 0);
  const auto before = readFile("a.bin");
  const ToolRun again = runTool("make --fill 00 a.bin");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("--force"), std::string::npos);
  EXPECT_EQ(readFile("a.bin"), before);

  std::ofstream("empty.bin").close();
  EXPECT_EQ(runTool("info empty.bin").exitCode, 1);
  EXPECT_EQ(runTool("info missing.bin").exitCode, 1);
  EXPECT_EQ(runTool("info .").exitCode, 1);
  // A write error other than an interruption (a full disk) ends make with its reason.
  const ToolRun full = runTool("make --force /dev/full");
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.output.find("No space left on device"), std::string::npos) << full.output;

  for (const char* usage : {"", "info", "frobnicate", "make --p0 256 b.bin", "make --set 10=f b.bin",
                            "make --vendor '\\q' b.bin", "make --size lots b.bin"}) {
    const ToolRun r = runTool(usage);
    EXPECT_EQ(r.exitCode, 2) << usage << "\n" << r.output;
    EXPECT_EQ(r.output.find("terminate"), std::string::npos) << r.output;
  }
}

// A folder named to retitle and recolour the terminal: the refusal names it with "?" in their place.
TEST_F(UpdaterImageTool, AFileNameReachesStandardErrorWithoutItsControlCharacters) {
  const std::string folder = "\x1b]0;owned\x07\x1b[31mred";
  std::filesystem::create_directory(folder);
  const ToolRun info = runTool("info '" + folder + "/missing.bin'");
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_EQ(info.output.find('\x1b'), std::string::npos) << info.output;
  EXPECT_EQ(info.output.find('\x07'), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("?]0;owned??[31mred/missing.bin"), std::string::npos) << info.output;
}

// The file rewritten in place, over and over, while info reads it: each report is of one of the two
// images, or the refusal of a file that would not hold still; never a checksum of neither.
TEST_F(UpdaterImageTool, InfoOnAFileBeingRewrittenReportsOneWholeImageOrRefuses) {
  ASSERT_EQ(runTool("make --seed 1 a.bin").exitCode, 0);
  ASSERT_EQ(runTool("make --seed 2 b.bin").exitCode, 0);
  const std::vector<std::uint8_t> a = readFile("a.bin"), b = readFile("b.bin");
  const std::string sumA = hex(expectedFor(a).sum, 8), sumB = hex(expectedFor(b).sum, 8);
  std::filesystem::copy_file("a.bin", "CDRFIRM.BIN");
  {
    const testing_image::FlippingWriter writer("CDRFIRM.BIN", a, b);
    for (int i = 0; i < 40; ++i) {
      const ToolRun info = runTool("info CDRFIRM.BIN");
      if (info.exitCode != 0) {
        EXPECT_NE(info.output.find("the firmware file changed while it was read"), std::string::npos) << info.output;
        continue;
      }
      const std::string sum = reportLines(info.output)["sum"];
      EXPECT_TRUE(sum.starts_with(sumA) || sum.starts_with(sumB)) << "a torn image at run " << i << "\n" << info.output;
    }
  }
}

}  // namespace
