// Start-up failures: each ends the program with one message box over the hidden main dialog, which
// is then never shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "emulator/emulated_bus.h"
#include "tests/app/program_fixture.h"
#include "tests/app/real_machine_bus.h"

namespace startup_test {
namespace {

constexpr const char* kJapaneseNotFound = "Firmware fileが見つかりませんでした";
constexpr const char* kEnglishNotFound = "The firmware file was not found.";

void expectOnlyMessage(const Transcript& t, const std::string& caption, const std::string& text) {
  auto boxes = t.events("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"], caption);
  EXPECT_EQ(boxes[0]["icon"], "exclamation");
  EXPECT_EQ(boxes[0]["text"], text);
  EXPECT_TRUE(t.screensOpened().empty()) << "no screen may open after a start-up failure";
  EXPECT_TRUE(t.events("cdb").empty());
  ASSERT_EQ(t.events("quit").size(), 1u);
  EXPECT_EQ(t.lines().back()["ev"], "exit");
  EXPECT_EQ(t.lines().back()["code"], 0);
}

TEST(StartupFailure, UnusableScsiLayerShowsOnlyTheInterfaceMessage) {
  // Without an image the interface message still comes alone: the image is never looked at.
  for (bool withImage : {true, false}) {
    for (std::uint32_t support : {0x0000u, 0x0201u, 0x0400u, 0xFF01u}) {
      SCOPED_TRACE(::testing::Message() << support << (withImage ? " with" : " without") << " image");
      ProgramRun run("0411");
      if (withImage) writeImage({});
      run.emptyBus.support = support;
      EXPECT_EQ(run.run(), 0);
      expectOnlyMessage(run.transcript(), "ASPI Check", "ASPI drive is not found.");
    }
  }
}

struct ImageCase {
  const char* name;
  const char* locale;
  std::function<void()> setUp;
  const char* message;
};

image::ImageSpec sized(std::size_t size) {
  image::ImageSpec recipe;
  recipe.size = size;
  return recipe;
}

TEST(StartupFailure, ImageProblemsByLanguageOfTheSystem) {
  const ImageCase cases[] = {
      {"missing on a Japanese system", "0411", [] {}, kJapaneseNotFound},
      {"missing on an English system", "0409", [] {}, kEnglishNotFound},
      {"a hexadecimal locale reads as English", "040C", [] {}, kEnglishNotFound},
      {"a directory in its place", "0411",
       [] { std::filesystem::create_directory("CDRFIRM.BIN"); }, kJapaneseNotFound},
      {"an empty file cannot be mapped", "0411",
       [] { std::ofstream("CDRFIRM.BIN", std::ios::binary); }, "File mapping error!"},
      {"an empty file cannot be mapped, in English too", "0409",
       [] { std::ofstream("CDRFIRM.BIN", std::ios::binary); }, "File mapping error!"},
      {"another vendor", "0411",
       [] {
         image::ImageSpec s;
         s.vendor = "KOLVAX";
         writeImage(s);
       },
       kJapaneseNotFound},
      {"the vendor name ended by a zero byte", "0409",
       [] {
         image::ImageSpec s;
         s.vendor = std::string("KOLVAR\0 ", 8);
         writeImage(s);
       },
       kEnglishNotFound},
      {"another product", "0409",
       [] {
         image::ImageSpec s;
         s.product = "KV731";
         writeImage(s);
       },
       kEnglishNotFound},
      {"too short for the identification block", "0409", [] { writeImage(sized(0x2FE20)); },
       kEnglishNotFound},
      {"identified but shorter than the pages it sends", "0411",
       [] { writeImage(sized(0x40000 - 1)); }, kJapaneseNotFound},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run(c.locale);
    c.setUp();
    EXPECT_EQ(run.run(), 0);
    expectOnlyMessage(run.transcript(), "Updater", c.message);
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
    emulator::EmulatedBus drives(run.platform.clock());
    drives.addDrive({});
    testing_bus::RealMachineBus real(drives);
    EXPECT_EQ(run.run(real), 0);
    expectOnlyMessage(run.transcript(), "Updater", text);
    EXPECT_EQ(drives.commandsSent(), 0u);
  }

  // The emulated drives take the same image, and the real machine one without the mark: both go on.
  for (bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked, emulated drives" : "unmarked, real machine");
    ProgramRun run;
    image::ImageSpec recipe;
    if (!marked) recipe.patches = {{image::kOffsetSyntheticMark, {0}}};
    writeImage(recipe);
    emulator::EmulatedBus drives(run.platform.clock());
    testing_bus::RealMachineBus real(drives);
    run.script.then("terms", command(2));
    EXPECT_EQ(run.run(marked ? static_cast<scsi::PassThrough&>(drives) : real), 0);
    const Transcript t = run.transcript();
    EXPECT_TRUE(t.events("msgbox").empty());
    EXPECT_EQ(t.screensOpened(), std::vector<std::string>{"terms"});
  }
}

TEST(StartupFailure, AnotherInstanceEndsAtOnceWithoutAnything) {
  ProgramRun run;
  writeImage({});
  run.platform.setOtherInstanceRunning(true);
  EXPECT_EQ(run.run(), 0);
  Transcript t = run.transcript();
  ASSERT_EQ(t.lines().size(), 1u) << "only the exit line";
  EXPECT_EQ(t.lines()[0]["ev"], "exit");
}

}  // namespace
}  // namespace startup_test
