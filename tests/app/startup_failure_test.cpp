// Start-up failures: each ends the program with one message box over the hidden main dialog, which
// is then never shown. The box's text stays as it always was; the reason and the remedy are its detail.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "emulator/emulated_bus.h"
#include "tests/support/program_fixture.h"
#include "tests/support/real_machine_bus.h"

namespace startup_test {
namespace {

// Runs the whole program under conditions that must stop it at start-up and checks the transcript
// it leaves. Each case builds a ProgramRun, prepares files and the bus, calls run() and reads the
// parsed transcript. Cases that end in a message box go through expectOnlyMessage, which also
// demands that no screen opened, no command was logged and the exit code was 0. The ProgramRun
// must come before any file is written, because its ScratchDir changes the current directory. Two
// runs that must get past start-up serve as the counterpart.
constexpr const char* kJapaneseNotFound = "Firmware fileが見つかりませんでした";
constexpr const char* kEnglishNotFound = "The firmware file was not found.";

// A copy of the text Transport::supportCheck falls back on when the bus gives no reason of its
// own; a change to either wording must be made in both.
constexpr const char* kNoGenericDriver =
    "the SCSI generic driver is not loaded (no /sys/class/scsi_generic); load it with: sudo modprobe sg";

// `detail` empty: the box has none, and its transcript line no detail field.
void expectOnlyMessage(const Transcript& t, const std::string& caption, const std::string& text,
                       const std::string& detail = "") {
  auto boxes = t.events("msgbox");
  // Guards boxes[0] below. A failed ASSERT leaves only this helper, so the calling test carries on
  // with its next case.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"], caption);
  EXPECT_EQ(boxes[0]["icon"], "exclamation");
  EXPECT_EQ(boxes[0]["text"], text);
  if (detail.empty()) {
    EXPECT_FALSE(boxes[0].contains("detail")) << boxes[0];
  } else {
    // value() gives an empty string when the field is absent, so a missing detail shows up as an
    // ordinary mismatch.
    EXPECT_EQ(boxes[0].value("detail", ""), detail);
  }
  EXPECT_TRUE(t.screensOpened().empty()) << "no screen may open after a start-up failure";
  EXPECT_TRUE(t.events("cdb").empty());
  ASSERT_EQ(t.events("quit").size(), 1u);
  // back() is valid here, since the asserts above have proved that the transcript has lines.
  EXPECT_EQ(t.lines().back()["ev"], "exit");
  EXPECT_EQ(t.lines().back()["code"], 0);
}

TEST(StartupFailure, UnusableScsiLayerShowsOnlyTheInterfaceMessage) {
  // Without an image the interface message still comes alone: the image is never looked at.
  for (bool withImage : {true, false}) {
    // supportCheck accepts only 1 in bits 8 to 15. These values hold 0, 2, 4 and FFh there; 0x0201
    // and 0xFF01 show that a 1 in the low byte does not help.
    for (std::uint32_t support : {0x0000u, 0x0201u, 0x0400u, 0xFF01u}) {
      SCOPED_TRACE(::testing::Message() << support << (withImage ? " with" : " without") << " image");
      ProgramRun run("0411");
      if (withImage) writeImage({});
      run.emptyBus.support = support;
      EXPECT_EQ(run.run(), 0);
      expectOnlyMessage(run.transcript(), "ASPI Check", "ASPI drive is not found.", kNoGenericDriver);
    }
  }
  // A back end that knows better says so itself.
  ProgramRun run;
  // Still unusable, as bits 8 to 15 are 0, but now the bus states a problem, which must replace
  // the driver hint in the detail. This run uses the default locale 0409 and expects the same text
  // as the 0411 runs above.
  run.emptyBus.support = 0x0001;
  run.emptyBus.problem = "no host adapter answers; check the cable";
  EXPECT_EQ(run.run(), 0);
  expectOnlyMessage(run.transcript(), "ASPI Check", "ASPI drive is not found.",
                    "no host adapter answers; check the cable");
}

// One way the image can be wrong. setUp runs inside the scratch directory of the case's own run,
// so it can use relative names, and message is the box text expected for locale.
struct ImageCase {
  const char* name;
  const char* locale;
  std::function<void()> setUp;
  const char* message;
  std::string detail;  // "PATH" stands for the full path of the image looked for
};

// Ends the detail when nothing at the path is a regular file; kNotTheFamily ends it when a file is
// there but its identification does not fit.
constexpr const char* kLooksHere = "; the updater looks for CDRFIRM.BIN in the folder it is started in";
constexpr const char* kNotTheFamily = "; it is not a firmware image for this drive family";

// Changes only the size of the default recipe, for files cut just short of a limit: 0x2FE20 is
// 196128 bytes, one less than the identification block needs, and 0x40000 - 1 is 262143, one less
// than is sent to the drive.
image::ImageSpec sized(std::size_t size) {
  image::ImageSpec recipe;
  recipe.size = size;
  return recipe;
}

TEST(StartupFailure, ImageProblemsByLanguageOfTheSystem) {
  // Static, so the lambda that opens the file can set it without a capture. The descriptor has to
  // outlive setUp, as the file must still be open for writing during the run; -1 means none is
  // open.
  static int writer = -1;  // another program writing the image while the updater starts
  const std::string empty = "PATH: the file is empty (0 bytes); a firmware image holds 262144 or 524288 bytes: "
                            "copy the firmware file again";
  const ImageCase cases[] = {
      {"missing on a Japanese system", "0411", [] {}, kJapaneseNotFound,
       std::string("PATH: no such file") + kLooksHere},
      {"missing on an English system", "0409", [] {}, kEnglishNotFound, std::string("PATH: no such file") + kLooksHere},
      {"a hexadecimal locale reads as English", "040C", [] {}, kEnglishNotFound,
       std::string("PATH: no such file") + kLooksHere},
      {"a directory in its place", "0411", [] { std::filesystem::create_directory("CDRFIRM.BIN"); },
       kJapaneseNotFound, std::string("PATH: a directory, not a regular file") + kLooksHere},
      {"a FIFO in its place", "0409", [] { ASSERT_EQ(::mkfifo("CDRFIRM.BIN", 0600), 0); }, kEnglishNotFound,
       std::string("PATH: a FIFO, not a regular file") + kLooksHere},
      {"an empty file cannot be mapped", "0411", [] { std::ofstream("CDRFIRM.BIN", std::ios::binary); },
       "File mapping error!", empty},
      {"an empty file cannot be mapped, in English too", "0409",
       [] { std::ofstream("CDRFIRM.BIN", std::ios::binary); }, "File mapping error!", empty},
      {"another vendor", "0411",
       [] {
         image::ImageSpec s;
         // Six characters, which the expected detail shows padded with spaces to eight: the vendor
         // field at 196105 runs up to the product field at 196113.
         s.vendor = "KOLVAX";
         writeImage(s);
       },
       kJapaneseNotFound,
       std::string("PATH: the vendor differs: the file holds vendor \"KOLVAX  \" at offset 196105 and product "
                   "\"KV730   \" at offset 196113, this updater expects \"KOLVAR  \" and \"KV730   \"") +
           kNotTheFamily},
      {"the vendor name ended by a zero byte", "0409",
       [] {
         image::ImageSpec s;
         // The explicit length of 8 keeps the zero byte and the space after it; built from the
         // literal alone, the string would end at KOLVAR.
         s.vendor = std::string("KOLVAR\0 ", 8);
         writeImage(s);
       },
       kEnglishNotFound,
       std::string("PATH: the vendor differs: the file holds vendor \"KOLVAR\\x00 \" at offset 196105 and "
                   "product \"KV730   \" at offset 196113, this updater expects \"KOLVAR  \" and \"KV730   \"") +
           kNotTheFamily},
      {"another product", "0409",
       [] {
         image::ImageSpec s;
         s.product = "KV731";
         writeImage(s);
       },
       kEnglishNotFound,
       std::string("PATH: the product differs: the file holds vendor \"KOLVAR  \" at offset 196105 and product "
                   "\"KV731   \" at offset 196113, this updater expects \"KOLVAR  \" and \"KV730   \"") +
           kNotTheFamily},
      {"too short for the identification block", "0409", [] { writeImage(sized(0x2FE20)); }, kEnglishNotFound,
       std::string("PATH: the file is too short for the identification block: it holds 196128 bytes, the block at "
                   "offsets 196105 and 196113 needs 196129") +
           kNotTheFamily},
      {"identified but shorter than the pages it sends", "0411", [] { writeImage(sized(0x40000 - 1)); },
       kJapaneseNotFound,
       "PATH: the file holds 262143 bytes, fewer than the 262144 sent to the drive; copy the firmware file again"},
      {"held open for writing by another program", "0409",
       [] {
         // The image is written whole and then opened without truncation, so its contents stay
         // valid and the open writer is the only thing wrong.
         writeImage({});
         writer = ::open("CDRFIRM.BIN", O_WRONLY | O_CLOEXEC);
       },
       kEnglishNotFound,
       "PATH: the firmware file changed while it was read; let whatever writes it finish, then start the "
       "updater again"},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run(c.locale);
    // Must follow the construction of run, which enters the fresh directory, and precede
    // run.run(), which looks for the image.
    c.setUp();
    EXPECT_EQ(run.run(), 0);
    std::string detail = c.detail;
    // Replaces the first PATH only. Every detail in the table needs one, because replace() throws
    // when find() gives npos.
    detail.replace(detail.find("PATH"), 4, (std::filesystem::current_path() / "CDRFIRM.BIN").string());
    expectOnlyMessage(run.transcript(), "Updater", c.message, detail);
    // The back end was given the same detail as the transcript shows.
    ASSERT_EQ(run.platform.messageBoxes().size(), 1u);
    EXPECT_EQ(run.platform.messageBoxes()[0].detail, detail);
    // Closed only after the run, then reset so that later cases do not close the same number
    // again.
    if (writer >= 0) ::close(writer);
    writer = -1;
  }
}

TEST(StartupFailure, ASyntheticImageBeforeRealDrivesEndsBeforeAnyCommand) {
  const std::pair<const char*, const char*> languages[] = {
      {"0411", "この CDRFIRM.BIN はテスト用の合成イメージで、ファームウェアではありません。\r\n"
               "実際のドライブには決して送信されません。"},
      {"0409", "This CDRFIRM.BIN is a synthetic test image, not firmware: it is never sent to a real drive."},
  };
  for (const auto& [locale, text] : languages) {
    SCOPED_TRACE(locale);
    ProgramRun run(locale);
    writeImage({});
    // Borrows the clock of run's platform, so it is declared after run and destroyed before it.
    emulator::EmulatedBus drives(run.platform.clock());
    // With a drive present, the count of 0 commands below shows that the program held back, not
    // that there was nothing to talk to.
    drives.addDrive({});
    testing_bus::RealMachineBus real(drives);
    EXPECT_EQ(run.run(real), 0);
    const std::string path = (std::filesystem::current_path() / "CDRFIRM.BIN").string();
    expectOnlyMessage(run.transcript(), "Updater", text,
                      path + " carries the mark of a synthetic test image (\"*SYNTHETIC IMAGE - NOT FIRMWARE*\" "
                             "at offset 131072), written by updater-image make, the demo or a rehearsal for "
                             "emulated drives only; put the drive's firmware file in its place");
    EXPECT_EQ(drives.commandsSent(), 0u);
  }

  // The emulated drives take the same image, and the real machine one without the mark: both go on.
  for (bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked, emulated drives" : "unmarked, real machine");
    ProgramRun run;
    image::ImageSpec recipe;
    // Overwrites the first byte of the mark with zero, which is enough for the image to count as
    // unmarked.
    if (!marked) recipe.patches = {{image::kOffsetSyntheticMark, {0}}};
    writeImage(recipe);
    emulator::EmulatedBus drives(run.platform.clock());
    testing_bus::RealMachineBus real(drives);
    // Gives the terms screen an input that ends the run there, so terms is the only screen in the
    // transcript.
    run.script.then("terms", command(2));
    // The two buses are different classes, so one is cast to the shared base to give the
    // conditional a common type.
    EXPECT_EQ(run.run(marked ? static_cast<scsi::PassThrough&>(drives) : real), 0);
    const Transcript t = run.transcript();
    EXPECT_TRUE(t.events("msgbox").empty());
    EXPECT_EQ(t.screensOpened(), std::vector<std::string>{"terms"});
  }
}

TEST(StartupFailure, AnotherInstanceEndsAtOnceWithoutAnything) {
  ProgramRun run;
  // A valid image leaves the other instance as the only reason to stop.
  writeImage({});
  run.platform.setOtherInstanceRunning(true);
  EXPECT_EQ(run.run(), 0);
  Transcript t = run.transcript();
  // A single line also rules out the quit event that the failures with a message box record.
  ASSERT_EQ(t.lines().size(), 1u) << "only the exit line";
  EXPECT_EQ(t.lines()[0]["ev"], "exit");
}

}  // namespace
}  // namespace startup_test
