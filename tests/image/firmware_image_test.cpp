#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <numeric>

#include "image/firmware_image.h"
#include "image/synthetic_image.h"
#include "flipping_writer.h"
#include "image_dir.h"

namespace {

using image::FirmwareImage;
using image::ImageClass;
using image::ImageSpec;
using image::OpenStatus;

// Handed out as a const reference, so a test that replaces rows has to copy it first and cannot
// disturb the others.
const res::Catalogue& builtIn() { return res::Catalogue::builtIn(); }

// The read's passes one after another, where the time between them is not what a test is about.
const std::function<void(std::uint32_t)> kNoWait = [](std::uint32_t) {};

class FirmwareImageTest : public testing_image::ImageDir {
 protected:
  // The recipe's bytes take the same way through the disk as hand-made ones.
  FirmwareImage openSpec(const ImageSpec& recipe) { return openBytes(image::buildImage(recipe)); }
  // The name is the same on each call, so a second call in one test overwrites the first file
  // while the earlier image may still be in use. The check is EXPECT_EQ because a fatal gtest
  // assertion cannot be used in a function that returns a value.
  FirmwareImage openBytes(const std::vector<std::uint8_t>& bytes) {
    writeFile("CDRFIRM.BIN", bytes);
    FirmwareImage img;
    EXPECT_EQ(FirmwareImage::open("CDRFIRM.BIN", img), OpenStatus::Ok);
    return img;
  }
};

// Only a size of exactly 524288 gives the 512K class, whatever the product; one byte more or less
// leaves the choice to the product. There the first seven characters decide: RQ-1400X still counts
// as RQ-1400, while RQ-140 is padded with a space in the seventh place and does not. Both expected
// columns are equal because replacing the product row must not move the class.
TEST_F(FirmwareImageTest, ClassFollowsSizeThenProduct) {
  res::Catalogue prep = builtIn();
  prep.setRow(res::row::kImageProduct, "RQ-1400 ");
  struct Case {
    std::size_t size;
    std::string product;
    ImageClass withBuiltIn;
    ImageClass withPrepRows;
  };
  const Case cases[] = {
      {524288, "KV730", ImageClass::Image512K, ImageClass::Image512K},
      {524288, "RQ-1400", ImageClass::Image512K, ImageClass::Image512K},
      {524289, "RQ-1400", ImageClass::Image256KPrep, ImageClass::Image256KPrep},
      {524287, "KV730", ImageClass::Image256K, ImageClass::Image256K},
      {262144, "RQ-1400X", ImageClass::Image256KPrep, ImageClass::Image256KPrep},
      {262144, "RQ-140", ImageClass::Image256K, ImageClass::Image256K},
  };
  for (const Case& c : cases) {
    ImageSpec recipe;
    recipe.size = c.size;
    recipe.product = c.product;
    const FirmwareImage img = openSpec(recipe);
    EXPECT_EQ(img.classify(builtIn()), c.withBuiltIn) << c.size << " " << c.product;
    EXPECT_EQ(img.classify(prep), c.withPrepRows) << c.size << " " << c.product;
  }
}

// Classifying and identifying are separate questions. The product RQ-1400 is padded with spaces in
// the image, so its first eight bytes equal the replaced row, trailing space included, but not the
// built-in one.
TEST_F(FirmwareImageTest, PrepClassNeedsOtherRowsToPassIdentification) {
  ImageSpec recipe;
  recipe.product = "RQ-1400";
  EXPECT_FALSE(openSpec(recipe).identificationPasses(builtIn()));

  res::Catalogue prep = builtIn();
  prep.setRow(res::row::kImageProduct, "RQ-1400 ");
  const FirmwareImage img = openSpec(recipe);
  EXPECT_TRUE(img.identificationPasses(prep));
  EXPECT_EQ(img.classify(prep), ImageClass::Image256KPrep);
  EXPECT_EQ(image::kindOf(img.classify(prep)), image::kKind256KPrep);
}

TEST_F(FirmwareImageTest, BytesPastTheRangeOfA256KClassAreNeitherSummedNorSent) {
  ImageSpec recipe;
  recipe.size = 524289;
  std::vector<std::uint8_t> bytes = image::buildImage(recipe);
  const FirmwareImage before = openBytes(bytes);
  // These are the first byte past the 256K range and the first past the largest class. XOR with a
  // nonzero value is certain to change each, so equal sums show that neither was counted.
  bytes[262144] ^= 0x5A;
  bytes[524288] ^= 0x5A;
  const FirmwareImage after = openBytes(bytes);

  ASSERT_EQ(after.classify(builtIn()), ImageClass::Image256K);
  const std::uint8_t kind = image::kindOf(after.classify(builtIn()));
  EXPECT_EQ(after.sum(kind), before.sum(kind));
  // The 0u makes the running total unsigned int; 262144 bytes of at most 255 reach 66846720, so it
  // cannot overflow.
  EXPECT_EQ(after.sum(kind), std::accumulate(bytes.begin(), bytes.begin() + 262144, 0u));
  ASSERT_EQ(image::pagesOfKind(kind), 64);
  // 64 pages of 4096 bytes are exactly the 262144 bytes of the range, so comparing them all covers
  // all that is sent.
  for (int p = 0; p < 64; ++p) {
    ASSERT_TRUE(std::ranges::equal(after.page(p), before.page(p))) << p;
  }
  EXPECT_EQ(after.bytes().size(), 524288u);  // never more than the largest class
  EXPECT_EQ(after.fileSize(), 524289u);
}

// 262144 times 255 is 66846720, or 0x3FC0000, whose low sixteen bits are zero. A checksum of zero
// therefore does not mean that nothing was summed.
TEST_F(FirmwareImageTest, AllOnesSumsTo3FC0000hWithChecksumZero) {
  const FirmwareImage img = openBytes(std::vector<std::uint8_t>(262144, 0xFF));
  EXPECT_EQ(img.sum(image::kKind256K), 0x3FC0000u);
  EXPECT_EQ(FirmwareImage::checksum16(img.sum(image::kKind256K)), 0);
}

TEST_F(FirmwareImageTest, The512KClassSumsAndSendsEverything) {
  ImageSpec recipe;
  recipe.size = 524288;
  const auto bytes = image::buildImage(recipe);
  const FirmwareImage img = openBytes(bytes);
  ASSERT_EQ(img.classify(builtIn()), ImageClass::Image512K);
  EXPECT_TRUE(img.longEnoughFor(ImageClass::Image512K));
  EXPECT_EQ(img.sum(image::kKind512K), std::accumulate(bytes.begin(), bytes.end(), 0u));
  EXPECT_EQ(image::pagesOfKind(image::kKind512K), 128);
  // The last page starts at 127 * 4096 = 520192 and ends at 524288. Page numbers on either side of
  // 0 to 127 give an empty span.
  EXPECT_TRUE(std::ranges::equal(img.page(127), std::span(bytes).subspan(127 * 4096, 4096)));
  EXPECT_TRUE(img.page(128).empty());
  EXPECT_TRUE(img.page(-1).empty());
  // The recipe leaves p2 unset; the builder then picks 'V' for this size, and 'A' for a
  // 262144-byte image.
  EXPECT_EQ(img.transferParams().p2, 'V');
}

TEST_F(FirmwareImageTest, IdentificationComparesBoundedBytes) {
  struct Case {
    std::string vendor;
    std::string product;
    bool passes;
  };
  const Case cases[] = {
      {"KOLVAR", "KV730", true},
      {"KOLVAR  ", "KV730           ", true},
      {std::string("KOLVAR\0 ", 8), "KV730", false},
      {"KOLVAR", std::string("KV730\0  ", 8), false},
      {"KOLVAr", "KV730", false},
      {"KOLVAR", "KV930", false},
      {"KOLVAR", "KV730   X", true},  // only the first 8 bytes of the product count
  };
  for (const Case& c : cases) {
    ImageSpec recipe;
    recipe.vendor = c.vendor;
    recipe.product = c.product;
    std::string why;
    EXPECT_EQ(openSpec(recipe).identificationPasses(builtIn(), &why), c.passes) << c.vendor << "/" << c.product;
    EXPECT_EQ(why.empty(), c.passes) << why;
  }
  // The reason quotes the file's bytes: printable ASCII as it is up to "~", DEL, quotes, backslashes
  // and every byte outside ASCII as \xHH.
  ImageSpec odd;
  odd.vendor = std::string("KO~\x7f\"\\\x80R", 8);
  std::string why;
  EXPECT_FALSE(openSpec(odd).identificationPasses(builtIn(), &why));
  EXPECT_NE(why.find("vendor \"KO~\\x7F\\x22\\x5C\\x80R\""), std::string::npos) << why;
}

TEST_F(FirmwareImageTest, AComparisonEndsAtAZeroByteInBothTexts) {
  // A replaced product row shorter than 8 characters: past its end it reads as zero bytes, and a
  // zero byte in the field at the same place ends the comparison, whatever follows it.
  res::Catalogue cat = builtIn();
  cat.setRow(res::row::kImageProduct, "KV7");
  struct Case {
    std::string product;
    bool passes;
  };
  // In the first case K, V and 7 match, then both sides hold zero at the fourth place and JUNK is
  // not looked at. In the last two the image has a space or a 3 there against the row's zero,
  // which is a difference.
  const Case cases[] = {
      {std::string("KV7\0JUNK", 8), true},
      {std::string("KV7\0\0\0\0\0", 8), true},
      {"KV7", false},  // padded with spaces: a space is not the end of the row
      {"KV73", false},
  };
  for (const Case& c : cases) {
    ImageSpec recipe;
    recipe.product = c.product;
    EXPECT_EQ(openSpec(recipe).identificationPasses(cat), c.passes) << c.product;
  }
}

TEST_F(FirmwareImageTest, ShortFilesFailWithoutReadingPastTheData) {
  struct Case {
    std::size_t size;
    bool identifies;
    bool longEnough;
  };
  // The product field starts at 0x2FE11 and is 16 bytes long, so it ends at 0x2FE21. All 16 must
  // be present although only eight are compared. At 262143 bytes the image identifies but is still
  // one byte short of its class.
  const Case cases[] = {{1, false, false},
                        {0x2FE11, false, false},
                        {0x2FE20, false, false},  // the last product byte is missing
                        {0x2FE21, true, false},
                        {262143, true, false},
                        {262144, true, true}};
  for (const Case& c : cases) {
    ImageSpec recipe;
    recipe.size = c.size;
    const FirmwareImage img = openSpec(recipe);
    std::string why;
    EXPECT_EQ(img.identificationPasses(builtIn(), &why), c.identifies) << c.size;
    if (!c.identifies) {
      EXPECT_NE(why.find("short"), std::string::npos) << why;
    }
    const ImageClass cls = img.classify(builtIn());
    EXPECT_EQ(cls, ImageClass::Image256K);
    EXPECT_EQ(img.longEnoughFor(cls), c.longEnough) << c.size;
    EXPECT_EQ(img.longEnoughForKind(image::kindOf(cls)), c.longEnough) << c.size;
    // Asking for the 512K range of a shorter file may add up only the bytes that exist, each at
    // most 255.
    EXPECT_LE(img.sum(image::kKind512K), 255u * c.size);
    // The results are dropped on purpose. The version lies at 0xFFC8, far past the end of the
    // 1-byte file, and the calls only have to come back.
    img.version();
    img.transferParams();
  }
}

TEST_F(FirmwareImageTest, ReplacedOffsetRowsAreBoundsChecked) {
  ImageSpec recipe;
  recipe.vendorOffset = 100;
  recipe.productOffset = 200;
  const FirmwareImage img = openSpec(recipe);
  struct Case {
    std::string vendorRow, productRow;
    bool passes;
  };
  // Offsets are read as a decimal prefix: leading white space is skipped and junk after the digits
  // ignored. With a 16-byte product field, 262128 + 16 is exactly the image size, and 262129 is
  // one too many. The long row of nines is held at LONG_MAX by the parser, where adding a field
  // length would overflow.
  const Case cases[] = {
      {" 100", "\t200junk", true},
      {"100", "262128", false},       // product field would end at 262144: fits, but differs
      {"100", "262129", false},       // would end past the data
      {"99999999999999999999", "200", false},
      {"", "200", false},             // offset 0
  };
  for (const Case& c : cases) {
    res::Catalogue cat = builtIn();
    cat.setRow(res::row::kVendorOffset, c.vendorRow);
    cat.setRow(res::row::kProductOffset, c.productRow);
    EXPECT_EQ(img.identificationPasses(cat), c.passes) << c.vendorRow << "/" << c.productRow;
    // Classification looks at the product too, so it has to survive the same bad offsets; its
    // answer does not matter here.
    img.classify(cat);
  }
}

TEST_F(FirmwareImageTest, VersionStopsAtAZeroByteButTheRawBytesTravel) {
  ImageSpec recipe;
  // The literal is split because \023 in one piece would be read as a single octal escape.
  recipe.version = std::string("1\0" "23", 4);
  recipe.p0 = 0x12;
  recipe.p1 = 0x34;
  recipe.p2 = 0x41;
  const FirmwareImage img = openSpec(recipe);
  // What follows the zero byte is cleared as well, not just skipped. The outer parentheses keep
  // the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(img.version(), (std::array<std::uint8_t, 4>{'1', 0, 0, 0}));
  const image::TransferParams t = img.transferParams();
  EXPECT_EQ(t.version, (std::array<std::uint8_t, 4>{'1', 0, '2', '3'}));
  EXPECT_EQ(t.p0, 0x12);
  EXPECT_EQ(t.p1, 0x34);
  EXPECT_EQ(t.p2, 0x41);
}

TEST_F(FirmwareImageTest, OnlyARegularFileInTheCurrentDirectoryIsFound) {
  FirmwareImage img;
  EXPECT_EQ(FirmwareImage::open("CDRFIRM.BIN", img), OpenStatus::NotFound);

  writeFile("empty", {});
  // An empty file is a regular file, so it is found, but it has its own failure status.
  EXPECT_EQ(FirmwareImage::open("empty", img), OpenStatus::MappingError);

  std::filesystem::create_directory("dir");
  EXPECT_EQ(FirmwareImage::open("dir", img), OpenStatus::NotFound);

  // A FIFO with no writer: opening it must neither block nor count as found.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  EXPECT_EQ(FirmwareImage::open("fifo", img), OpenStatus::NotFound);

  writeFile("dir/CDRFIRM.BIN", image::buildImage({}));
  // A regular file is there, yet a name with a directory in it is refused, relative or absolute.
  EXPECT_EQ(FirmwareImage::open("dir/CDRFIRM.BIN", img), OpenStatus::NotFound);
  EXPECT_EQ(FirmwareImage::open((dir_ / "dir/CDRFIRM.BIN").string(), img), OpenStatus::NotFound);
  // A link is followed to what it names: a regular file counts, a FIFO does not.
  std::filesystem::create_symlink("dir/CDRFIRM.BIN", "link");
  // The only open in this test that succeeds; it fills img, which gives the emptiness check at the
  // end something to catch.
  EXPECT_EQ(FirmwareImage::open("link", img), OpenStatus::Ok);
  std::filesystem::create_symlink("fifo", "fifo-link");
  EXPECT_EQ(FirmwareImage::open("fifo-link", img), OpenStatus::NotFound);
  EXPECT_EQ(FirmwareImage::open("", img), OpenStatus::NotFound);

  EXPECT_EQ(FirmwareImage::open("empty", img), OpenStatus::MappingError);
  EXPECT_TRUE(img.bytes().empty());  // a failed open leaves nothing of an earlier image
}

TEST_F(FirmwareImageTest, AnImageNameStandingForADeviceOrAFifoIsNotFound) {
  // Reached through the image's own name, neither may count, and opening the FIFO (no writer) must
  // not block.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const std::pair<const char*, const char*> cases[] = {{"/dev/null", "a device node, not a regular file"},
                                                       {"/dev/zero", "a device node, not a regular file"},
                                                       {"fifo", "a FIFO, not a regular file"}};
  for (const auto& [target, reason] : cases) {
    SCOPED_TRACE(target);
    std::filesystem::remove("CDRFIRM.BIN");
    std::filesystem::create_symlink(target, "CDRFIRM.BIN");
    FirmwareImage img;
    std::string why;
    EXPECT_EQ(FirmwareImage::open("CDRFIRM.BIN", img, &why), OpenStatus::NotFound);
    EXPECT_EQ(why, reason);
    EXPECT_TRUE(img.bytes().empty());
    // Through a descriptor already open on it, the same.
    const int fd = ::open(target, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(FirmwareImage::fromDescriptor(fd, img, &why), OpenStatus::NotFound);
    EXPECT_EQ(why, reason);
    ::close(fd);
  }
  std::filesystem::remove("CDRFIRM.BIN");
  ASSERT_EQ(mkfifo("CDRFIRM.BIN", 0600), 0);
  FirmwareImage img;
  EXPECT_EQ(FirmwareImage::open("CDRFIRM.BIN", img), OpenStatus::NotFound);
}

// The type check must rest on the open descriptor. If it looked at the name again, a file swapped
// in between would be judged in place of the one that is read.
TEST_F(FirmwareImageTest, WhatWasOpenedCountsNotWhatTheNameStandsForAfterwards) {
  const std::vector<std::uint8_t> bytes = image::buildImage({});
  struct Case {
    const char* name;
    const char* opened;   // what the name stood for when it was opened
    const char* swapIn;   // what then takes the name's place, or nothing
    OpenStatus status;
  };
  const Case cases[] = {
      {"a FIFO, then a regular file", "fifo", "image", OpenStatus::NotFound},
      {"a regular file, then a FIFO", "image", "fifo", OpenStatus::Ok},
      {"the null device", "/dev/null", nullptr, OpenStatus::NotFound},
      {"a directory", "dir", nullptr, OpenStatus::NotFound},
      {"an empty file", "empty", nullptr, OpenStatus::MappingError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The renames leave names standing for other things. After the second case "image" is a FIFO,
    // and writing to it without a reader would block; a leftover "fifo" would make mkfifo fail.
    for (const char* name : {"image", "empty", "fifo"}) std::filesystem::remove(name);
    writeFile("image", bytes);
    writeFile("empty", {});
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    std::filesystem::create_directories("dir");

    // Without O_NONBLOCK, opening a FIFO that has no writer would hang the test here.
    const int fd = ::open(c.opened, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The rename moves only the name; fd goes on referring to the file that was opened.
    if (c.swapIn != nullptr) std::filesystem::rename(c.swapIn, c.opened);
    FirmwareImage img;
    // The descriptor remains the caller's, which closes it below.
    EXPECT_EQ(FirmwareImage::fromDescriptor(fd, img), c.status);
    EXPECT_EQ(img.bytes().size(), c.status == OpenStatus::Ok ? bytes.size() : 0u);
    ::close(fd);
  }
}

TEST(ImageKinds, RangesAndPagesFollowTheKindCode) {
  EXPECT_EQ(image::kindOf(ImageClass::Image512K), 254);
  EXPECT_EQ(image::kindOf(ImageClass::Image256KPrep), 187);
  EXPECT_EQ(image::kindOf(ImageClass::Image256K), 240);
  // The neighbours of 254 and the unassigned 0 show that 254 alone selects the larger range; any
  // other code tried here gets 262144 bytes. The int casts make a failure print a number, not a
  // character.
  for (int code : {0, 187, 240, 253, 255}) {
    const auto kind = static_cast<std::uint8_t>(code);
    EXPECT_EQ(image::rangeOfKind(kind), 262144u) << int(kind);
    EXPECT_EQ(image::pagesOfKind(kind), 64) << int(kind);
  }
  EXPECT_EQ(image::rangeOfKind(254), 524288u);
  EXPECT_EQ(image::pagesOfKind(254), 128);
}

// No digits gives 0, so a caller cannot tell an empty or unreadable text from a real zero. Signs
// are not accepted, a leading zero does not mean octal, and a value too large stops at LONG_MAX.
TEST(DecimalPrefix, SkipsWhiteSpaceAndStopsAtTheFirstOtherCharacter) {
  struct Case {
    std::string_view text;
    long value;
  };
  const Case cases[] = {{"196105", 196105}, {"  \t\r\n42x", 42}, {"", 0},         {"abc", 0},
                        {"-5", 0},          {"+5", 0},          {"007", 7},       {"12 34", 12},
                        {"411", 411},       {"0411", 411},      {"99999999999999999999999", LONG_MAX}};
  for (const Case& c : cases) EXPECT_EQ(image::decimalPrefix(c.text), c.value) << c.text;
}

// A file rewritten in place while it is read, where no lease tells of the writer: the snapshot is one
// whole image or none, never a torn mix of two. The pause after each piece read is where the file
// changes.
TEST_F(FirmwareImageTest, AFileRewrittenWhileItIsReadGivesOneWholeImageOrNone) {
  const std::vector<std::uint8_t> oldBytes = image::buildImage({});
  ImageSpec newer;
  newer.seed = 2;
  const std::vector<std::uint8_t> newBytes = image::buildImage(newer);
  const auto rewrite = [](const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    const int fd = ::open("CDRFIRM.BIN", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data() + from, count, static_cast<off_t>(from)), static_cast<ssize_t>(count));
    ::close(fd);
  };
  struct Case {
    const char* what;
    std::function<void(int pass, std::size_t read)> change;
    OpenStatus status;
    const std::vector<std::uint8_t>* result;
  };
  const std::size_t half = oldBytes.size() / 2;
  const std::vector<std::uint8_t> cut(oldBytes.begin(), oldBytes.begin() + 100000);
  const Case cases[] = {
      {"untouched", [](int, std::size_t) {}, OpenStatus::Ok, &oldBytes},
      // Read past the middle, then the writer puts the new image in place whole: the next pass reads it.
      {"rewritten whole during the first pass",
       [&](int pass, std::size_t read) {
         if (pass == 0 && read == half + 65536) rewrite(newBytes, 0, newBytes.size());
       },
       OpenStatus::Ok, &newBytes},
      // Only the half already read changes, and the file then holds new and old halves at rest: the
      // first read missed the change, but the second read differs even where the times stay within
      // one tick of the file's clock.
      {"the first half rewritten after it was read",
       [&](int pass, std::size_t read) {
         if (pass == 0 && read == half + 65536) rewrite(newBytes, 0, half);
       },
       OpenStatus::Ok, nullptr},
      {"a writer that never stops",
       [&, flip = 0](int, std::size_t read) mutable {
         if (read == 65536) rewrite((flip++ % 2) ? oldBytes : newBytes, 0, half);
       },
       OpenStatus::NotFound, nullptr},
      // What the file holds once it is cut: the identification then refuses it as too short.
      {"cut short in the middle of the read",
       [&](int pass, std::size_t read) {
         if (pass == 0 && read == 65536) {
           EXPECT_EQ(truncate("CDRFIRM.BIN", 100000), 0);
         }
       },
       OpenStatus::Ok, &cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("CDRFIRM.BIN", oldBytes);
    const int fd = ::open("CDRFIRM.BIN", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FirmwareImage img;
    std::string why;
    EXPECT_EQ(FirmwareImage::fromDescriptor(fd, img, &why, {c.change, true, kNoWait}), c.status);
    ::close(fd);
    const std::vector<std::uint8_t> got(img.bytes().begin(), img.bytes().end());
    if (c.status != OpenStatus::Ok) {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(why, image::kChangedWhileRead);
      continue;
    }
    // Whatever pass succeeded, its bytes are one image the file held as a whole at some time.
    std::vector<std::uint8_t> mixed(newBytes.begin(), newBytes.begin() + static_cast<long>(half));
    mixed.insert(mixed.end(), oldBytes.begin() + static_cast<long>(half), oldBytes.end());
    EXPECT_EQ(got, c.result ? *c.result : mixed);
  }
}

// A real writer flipping the file between two images as fast as it can while the image is opened by
// name again and again: every snapshot taken is one of the two images. A writer holding the file open
// throughout is refused by the lease alone.
TEST_F(FirmwareImageTest, AWriterRunningBesideTheReadsNeverYieldsATornImage) {
  const std::vector<std::uint8_t> a = image::buildImage({});
  ImageSpec other;
  other.seed = 3;
  const std::vector<std::uint8_t> b = image::buildImage(other);
  writeFile("CDRFIRM.BIN", a);
  int refused = 0;
  {
    const testing_image::FlippingWriter writer("CDRFIRM.BIN", a, b);
    for (int i = 0; i < 150; ++i) {
      FirmwareImage img;
      std::string why;
      if (FirmwareImage::open("CDRFIRM.BIN", img, &why, {{}, false, kNoWait}) != OpenStatus::Ok) {
        EXPECT_EQ(why, image::kChangedWhileRead);
        ++refused;
        continue;
      }
      const std::vector<std::uint8_t> got(img.bytes().begin(), img.bytes().end());
      EXPECT_TRUE(got == a || got == b) << "a torn image at read " << i;
    }
  }
  RecordProperty("refused", refused);

  // A writer that keeps the file open for writing, idle or not, is not shared with.
  const int held = ::open("CDRFIRM.BIN", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  FirmwareImage img;
  std::string why;
  EXPECT_EQ(FirmwareImage::open("CDRFIRM.BIN", img, &why), OpenStatus::NotFound);
  EXPECT_EQ(why, image::kChangedWhileRead);
  ::close(held);
  EXPECT_EQ(FirmwareImage::open("CDRFIRM.BIN", img, &why), OpenStatus::Ok);
}

// A writer that holds the file open refuses the read's lease: the next pass comes only after a
// little time, so that a writer that is finishing gets its chance; one that does not finish has the
// file refused after three passes with the same reason as ever.
TEST_F(FirmwareImageTest, APassRefusedForAWriterLetsALittleTimeGoByBeforeTheNext) {
  const std::vector<std::uint8_t> bytes = image::buildImage({});
  writeFile("CDRFIRM.BIN", bytes);
  struct Case {
    const char* what;
    int closedAtWait;  // the writer closes the file during this wait (0: never)
    OpenStatus status;
    std::vector<std::uint32_t> waits;
  };
  const Case cases[] = {
      {"the writer closes during the first wait", 1, OpenStatus::Ok, {100}},
      {"the writer closes during the second wait", 2, OpenStatus::Ok, {100, 100}},
      {"the writer keeps the file open", 0, OpenStatus::NotFound, {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int writer = ::open("CDRFIRM.BIN", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::vector<std::uint32_t> waits;
    FirmwareImage::ReadSeam seam;
    seam.wait = [&](std::uint32_t ms) {
      waits.push_back(ms);
      if (static_cast<int>(waits.size()) == c.closedAtWait) writer = (::close(writer), -1);
    };
    FirmwareImage img;
    std::string why;
    EXPECT_EQ(FirmwareImage::open("CDRFIRM.BIN", img, &why, seam), c.status);
    EXPECT_EQ(waits, c.waits);
    if (c.status == OpenStatus::Ok) {
      EXPECT_EQ(std::vector<std::uint8_t>(img.bytes().begin(), img.bytes().end()), bytes);
    } else {
      EXPECT_EQ(why, image::kChangedWhileRead);
    }
    if (writer >= 0) ::close(writer);
  }
}

}  // namespace
