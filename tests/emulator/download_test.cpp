// A download into the flash buffer: taking effect when the pages agree with their fields, and not
// otherwise.
#include <gtest/gtest.h>

#include "tests/emulator/host.h"

namespace emulator::testing {
namespace {

// One row for each kind of drive. A page is 4096 bytes, so 64 pages make 256 KiB and 128 make 512
// KiB; the address of the download state differs between the two sizes.
struct KindCase {
  ImageKind kind;
  int pages;
  std::uint32_t stateAddress;
};

// Runs each test body once for every KindCase, with a new host each time. The helpers hide what
// differs between kinds, so the bodies can stay the same for all three.
class FullDownload : public ::testing::TestWithParam<KindCase> {
 protected:
  // Reads the revision and download state as the updater would for this kind.
  std::array<std::uint8_t, 4> revision() {
    bracket(true);
    auto rev = host.revision();
    bracket(false);
    return rev;
  }
  std::uint8_t state() {
    bracket(true);
    auto s = host.downloadState(GetParam().stateAddress);
    bracket(false);
    return s;
  }
  // Sends nothing for the 256 KiB kinds: they answer memory reads without the switch, and in
  // strict mode the switch itself would be reported and spoil the check for no violations.
  void bracket(bool on) {
    if (GetParam().kind == ImageKind::Image512K) host.maintenance(on ? 1 : 0);
  }
  void prepare() {
    if (GetParam().kind == ImageKind::Image256KPrep) {
      // ASSERT_EQ returns from the function it stands in, which must therefore be void. A failure
      // ends this helper but not the test that called it.
      ASSERT_EQ(host.preparation().status, 1);
    }
  }
  Host host;
};

TEST_P(FullDownload, AgreeingPagesTakeEffect) {
  host.bus.setStrict(true);
  DriveConfig config;
  config.kind = GetParam().kind;
  EmulatedDrive& drive = host.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(GetParam().pages, "2KQ9");

  prepare();
  EXPECT_EQ(downloadAll(host, image), 0);
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(revision(), text4("2KQ9"));
  EXPECT_EQ(drive.updatesTakenEffect(), 1);
  EXPECT_EQ(drive.download().pagesReceived(), GetParam().pages);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(host.bus.violations().empty()) << host.bus.violations().front();
}

TEST_P(FullDownload, PostUpdateRevisionReplacesTheImageVersion) {
  DriveConfig config;
  config.kind = GetParam().kind;
  // The image carries 3000, so reading 2KQ9 afterwards can only come from this setting.
  config.postUpdateRevision = text4("2KQ9");
  host.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(GetParam().pages, "3000");
  prepare();
  downloadAll(host, image);
  EXPECT_EQ(revision(), text4("2KQ9"));
}

TEST_P(FullDownload, DisagreeingFieldsDoNotTakeEffect) {
  struct Disagreement {
    const char* what;
    int checksumDelta;
    const char* version;
  };
  for (Disagreement d : {Disagreement{"checksum", 1, "2KQ9"}, Disagreement{"version", 0, "2KQ8"}}) {
    SCOPED_TRACE(d.what);
    // Each disagreement needs its own drive and its own list of violations, so the fixture's host
    // is left aside. That is also why preparation is sent directly below: prepare() would address
    // the other host.
    Host fresh;
    fresh.bus.setStrict(true);
    DriveConfig config;
    config.kind = GetParam().kind;
    EmulatedDrive& drive = fresh.bus.addDrive(config);
    std::vector<std::uint8_t> image = makeImage(GetParam().pages, "2KQ9");
    if (GetParam().kind == ImageKind::Image256KPrep) fresh.preparation();
    scsi::ScsiRequest r;
    // The cast wraps FFFFh + 1 to 0, which still differs from the true checksum.
    const auto sum = static_cast<std::uint16_t>(checksumOf(image) + d.checksumDelta);
    for (int p = 0; p < GetParam().pages; ++p) {
      // Each single page is accepted; the disagreement only counts once the download is judged as
      // a whole.
      EXPECT_EQ(writePage(fresh, r, image, p, sum, text4(d.version)).status, 1);
    }
    EXPECT_EQ(drive.updatesTakenEffect(), 0);
    EXPECT_FALSE(drive.downloadComplete());
    // Asked of the model itself, so the 512 KiB kind needs no maintenance switch here.
    EXPECT_EQ(drive.revision(), text4("1000"));
    // One report for the whole download, although all of its pages carried the wrong field.
    ASSERT_EQ(fresh.bus.violations().size(), 1u);
    EXPECT_NE(fresh.bus.violations()[0].find(d.what), std::string::npos) << fresh.bus.violations()[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullDownload,
                         ::testing::Values(KindCase{ImageKind::Image256K, 64, 0x91},
                                           KindCase{ImageKind::Image256KPrep, 64, 0x91},
                                           KindCase{ImageKind::Image512K, 128, 0x90}),
                         [](const ::testing::TestParamInfo<KindCase>& p) {
                           // GoogleTest takes only unique names of letters, digits and underscores
                           // for parameters. The switch has no default, so a compiler can warn
                           // when an ImageKind is added.
                           switch (p.param.kind) {
                             case ImageKind::Image256K:
                               return "Image256K";
                             case ImageKind::Image256KPrep:
                               return "Image256KPrep";
                             case ImageKind::Image512K:
                               break;
                           }
                           return "Image512K";
                         });

TEST(Download, PagesOutOfOrderAreReportedAndDoNotTakeEffect) {
  Host host;
  host.bus.setStrict(true);
  EmulatedDrive& drive = host.bus.addDrive({});
  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  scsi::ScsiRequest r;
  const std::uint16_t sum = checksumOf(image);
  // Page 2 breaks the order after 0, and page 1 breaks it again after 2. The next loop sends the
  // rest, so all 64 pages arrive and yet nothing takes effect.
  for (int p : {0, 2, 1}) writePage(host, r, image, p, sum, text4("2KQ9"));
  for (int p = 3; p < 64; ++p) writePage(host, r, image, p, sum, text4("2KQ9"));
  EXPECT_EQ(drive.updatesTakenEffect(), 0);
  // At least two, since the pages that follow the break may be reported as well.
  ASSERT_GE(host.bus.violations().size(), 2u);
  EXPECT_NE(host.bus.violations()[0].find("out of order"), std::string::npos);
  EXPECT_NE(host.downloadState(), 0);

  // A fresh download in order after that still works.
  EXPECT_EQ(downloadAll(host, image), 0);
  EXPECT_EQ(host.downloadState(), 0);
}

TEST(Download, ASecondDownloadStartsOverAtPageZero) {
  Host host;
  EmulatedDrive& drive = host.bus.addDrive({});
  std::vector<std::uint8_t> first = makeImage(64, "2000", 1);
  std::vector<std::uint8_t> second = makeImage(64, "3000", 2);
  downloadAll(host, first);
  scsi::ScsiRequest r;
  // Page 0 after a finished download begins a new one: the state leaves 0 while the old revision
  // goes on being reported.
  writePage(host, r, second, 0, checksumOf(second), text4("3000"));
  EXPECT_NE(host.downloadState(), 0) << "a download under way is not complete";
  EXPECT_EQ(host.revision(), text4("2000")) << "the running firmware stays until the new one takes effect";
  for (int p = 1; p < 64; ++p) writePage(host, r, second, p, checksumOf(second), text4("3000"));
  EXPECT_EQ(host.revision(), text4("3000"));
  EXPECT_EQ(drive.updatesTakenEffect(), 2);
}

TEST(Download, PageWritesThatDoNotFitTheDriveAreRefused) {
  Host host;
  host.bus.setStrict(true);
  host.bus.addDrive({});
  // Twice the size the drive takes, so that page 64 has real data behind it and writePage does not
  // read past the end of the image.
  std::vector<std::uint8_t> image = makeImage(128, "2KQ9");
  scsi::ScsiRequest r;
  // The drive takes pages 0 to 63, which makes 64 the first one beyond it.
  Result beyond = writePage(host, r, image, 64, checksumOf(image), text4("2KQ9"));
  EXPECT_EQ(beyond.targetStatus, 2);
  EXPECT_EQ(beyond.senseKey, 5);

  // Built by hand because writePage sends whole pages; this one is only half as long.
  Result shortPage = host.run(r, {0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Dir::Out, image.data(), 2048);
  EXPECT_EQ(shortPage.targetStatus, 2);
  ASSERT_EQ(host.bus.violations().size(), 2u);
  EXPECT_NE(host.bus.violations()[0].find("takes 64 pages"), std::string::npos);
  EXPECT_NE(host.bus.violations()[1].find("not 4096"), std::string::npos);
}

TEST(Download, PreparationDriveRefusesADownloadWithoutPreparation) {
  Host host;
  host.bus.setStrict(true);
  DriveConfig config;
  config.kind = ImageKind::Image256KPrep;
  EmulatedDrive& drive = host.bus.addDrive(config);
  std::vector<std::uint8_t> image = makeImage(64, "2KQ9");
  scsi::ScsiRequest r;
  EXPECT_EQ(writePage(host, r, image, 0, checksumOf(image), text4("2KQ9")).asc, 0x2C);
  // The preparation has to precede page 0. It is used up by the download that follows, so the next
  // page 0 is refused with 2Ch again.
  ASSERT_EQ(host.preparation().status, 1);
  EXPECT_EQ(downloadAll(host, image), 0);
  EXPECT_EQ(drive.updatesTakenEffect(), 1);
  EXPECT_EQ(writePage(host, r, image, 0, checksumOf(image), text4("2KQ9")).asc, 0x2C)
      << "every download needs its own preparation";
  EXPECT_EQ(host.bus.violations().size(), 2u);
}

TEST(Download, PreparationWithAnotherKeyIsRefusedWhenTheDriveKnowsItsKey) {
  Host host;
  host.bus.setStrict(true);
  DriveConfig config;
  config.kind = ImageKind::Image256KPrep;
  // Without a key set, as in the other tests, the drive accepts the host's own preparation. With
  // this one it refuses it with 24h and wants these five bytes in bytes 2 to 6 of the command.
  config.preparationKey = std::array<std::uint8_t, 5>{1, 2, 3, 4, 5};
  host.bus.addDrive(config);
  EXPECT_EQ(host.preparation().asc, 0x24);
  EXPECT_EQ(host.run({0xBD, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0}).status, 1);
  EXPECT_EQ(host.bus.violations().size(), 1u);
}

TEST(Download, CommandsMeantForOtherKindsAreReported) {
  Host host;
  host.bus.setStrict(true);
  host.bus.addDrive({});  // 256 KiB, no preparation
  // Reported but not refused: the status is still 1, and only the list of violations tells that
  // the command was meant for another kind.
  EXPECT_EQ(host.preparation().status, 1);
  EXPECT_EQ(host.maintenance(1).status, 1);
  // This is the state address of the 512 KiB kind; a 256 KiB drive has its state at 91h.
  host.downloadState(0x90);
  EXPECT_EQ(host.bus.violations().size(), 3u);

  Host large;
  large.bus.setStrict(true);
  DriveConfig config;
  config.kind = ImageKind::Image512K;
  large.bus.addDrive(config);
  large.run({0x1D, 0x04, 0, 0, 0, 0});
  EXPECT_EQ(large.bus.violations().size(), 1u);
}

}  // namespace
}  // namespace emulator::testing
