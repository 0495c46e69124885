#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "image/firmware_image.h"
#include "image/synthetic_image.h"
#include "image_dir.h"

namespace {

using image::ImageSpec;

// The length is given by the range, so zero bytes stay in the text. offset + n must not pass the
// end of bytes; callers make sure of the size first.
std::string at(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t n) {
  return std::string(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + n));
}

TEST(SyntheticImage, DefaultsNameTheSupportedFamily) {
  const auto bytes = image::buildImage({});
  ASSERT_EQ(bytes.size(), 262144u);
  // The fields adjoin: 8 vendor bytes from 0x2FE09 end where the 16 product bytes begin, at
  // 0x2FE11, both padded with spaces.
  EXPECT_EQ(at(bytes, 0x2FE09, 8), "KOLVAR  ");
  EXPECT_EQ(at(bytes, 0x2FE11, 16), "KV730           ");
  EXPECT_EQ(at(bytes, 0xFFC8, 4), "2KQ9");
  EXPECT_EQ(bytes[0xFFCD], 'A');

  ImageSpec big;
  big.size = 524288;
  EXPECT_EQ(image::buildImage(big)[0xFFCD], 'V');
}

TEST(SyntheticImage, FillSeedAndPatchesAreDeterministic) {
  ImageSpec a;
  a.seed = 7;
  ImageSpec b = a;
  b.seed = 8;
  EXPECT_EQ(image::buildImage(a), image::buildImage(a));
  EXPECT_NE(image::buildImage(a), image::buildImage(b));

  ImageSpec filled;
  filled.fill = 0xFF;
  filled.size = 300;
  // The image has 300 bytes, so only the first 9 lands, at 299; the patch must not make the image
  // longer.
  filled.patches = {{10, {1, 2}}, {299, {9, 9, 9}}};  // the second is cut at the end
  const auto bytes = image::buildImage(filled);
  ASSERT_EQ(bytes.size(), 300u);
  EXPECT_EQ(bytes[9], 0xFF);
  EXPECT_EQ(bytes[10], 1);
  EXPECT_EQ(bytes[11], 2);
  EXPECT_EQ(bytes[299], 9);
}

class SyntheticMark : public testing_image::ImageDir {
 protected:
  // Goes through a file and the reader, so builder and reader have to agree on the mark's place
  // and text.
  bool openedAsSynthetic(const std::vector<std::uint8_t>& bytes) {
    writeFile("CDRFIRM.BIN", bytes);
    image::FirmwareImage img;
    EXPECT_EQ(image::FirmwareImage::open("CDRFIRM.BIN", img), image::OpenStatus::Ok);
    return img.synthetic();
  }
};

// The mark takes 32 bytes, from 0x20000 up to but not including 0x20020. The recipes vary size,
// fill, seed and fields, and the last one patches the bytes directly before and after it, which
// must leave it whole.
TEST_F(SyntheticMark, EveryBuiltImageCarriesItAndTheReaderSeesIt) {
  const std::string mark = "*SYNTHETIC IMAGE - NOT FIRMWARE*";
  const auto changed = [](std::function<void(ImageSpec&)> change) {
    ImageSpec s;
    change(s);
    return s;
  };
  const ImageSpec recipes[] = {
      {},
      changed([](ImageSpec& s) { s.size = 524288; }),
      changed([](ImageSpec& s) { s.size = 524289; }),
      changed([](ImageSpec& s) { s.fill = 0xFF; }),
      changed([](ImageSpec& s) { s.fill = 0x00; }),
      changed([](ImageSpec& s) { s.seed = 99; }),
      changed([](ImageSpec& s) { s.product = "RQ-1400"; }),
      changed([](ImageSpec& s) { s.size = 0x2FE20; }),  // too short for the identification block
      changed([](ImageSpec& s) {
        s.vendorOffset = 100;
        s.productOffset = 200;
      }),
      changed([](ImageSpec& s) { s.patches = {{0x1FFFF, {0x00}}, {0x20020, {0x00}}}; }),  // around it
  };
  for (const ImageSpec& recipe : recipes) {
    SCOPED_TRACE(::testing::Message() << recipe.size << " seed " << recipe.seed);
    const auto bytes = image::buildImage(recipe);
    // Fatal, because the reads of the mark below would otherwise run past the end.
    ASSERT_GE(bytes.size(), 0x20020u);
    EXPECT_EQ(at(bytes, 0x20000, 32), mark);
    // The fields the updater reads stay as the recipe wants them.
    EXPECT_EQ(at(bytes, 0xFFC8, 4), recipe.version);
    // Skips the recipe that is too short for the identification block and the one that moves the
    // vendor field elsewhere.
    if (bytes.size() >= 0x2FE21 && recipe.vendorOffset == 0x2FE09) {
      EXPECT_EQ(at(bytes, 0x2FE09, 6), "KOLVAR");
    }
    EXPECT_TRUE(openedAsSynthetic(bytes));
  }
}

TEST_F(SyntheticMark, AnImageWithoutTheWholeMarkIsNotSynthetic) {
  std::vector<std::uint8_t> plain(262144, 0xFF);
  EXPECT_FALSE(openedAsSynthetic(plain));

  ImageSpec patched;
  // 0x2001F is the last of the 32 bytes. That the mark is broken shows that patches are applied
  // after it is written.
  patched.patches = {{0x2001F, {'-'}}};  // a patch takes its last byte away deliberately
  EXPECT_FALSE(openedAsSynthetic(image::buildImage(patched)));

  ImageSpec cut;
  cut.size = 0x2001F;  // the file ends one byte before the mark does
  EXPECT_FALSE(openedAsSynthetic(image::buildImage(cut)));

  // The mark at any other offset is not the mark.
  const std::string mark = "*SYNTHETIC IMAGE - NOT FIRMWARE*";
  std::copy(mark.begin(), mark.end(), plain.begin() + 0x20001);
  EXPECT_FALSE(openedAsSynthetic(plain));
}

// The explicit lengths matter: both expected texts contain a zero byte, at which a plain literal
// would end. The bad ones are a lone backslash, too few hex digits, a digit that is not hex, and
// an unknown letter.
TEST(SyntheticImage, UnescapeReadsByteEscapes) {
  EXPECT_EQ(image::unescape("KOLVAR\\x00 "), std::string("KOLVAR\0 ", 8));
  EXPECT_EQ(image::unescape("a\\\\b\\0\\xfF"), std::string("a\\b\0\xff", 5));
  for (std::string_view bad : {"\\", "\\x", "\\x1", "\\xg0", "\\q"}) {
    EXPECT_FALSE(image::unescape(bad).has_value()) << bad;
  }
}

class WriteImageFile : public testing_image::ImageDir {};

// An empty return means success, anything else is an error text. The sizes show whose bytes are on
// disk: still 3 after the refusal, then 1, so the old contents are cut off too.
TEST_F(WriteImageFile, NeverReplacesAFileUnlessAsked) {
  EXPECT_EQ(image::writeImageFile("x.bin", {1, 2, 3}, false), "");
  EXPECT_NE(image::writeImageFile("x.bin", {4}, false), "");
  EXPECT_EQ(std::filesystem::file_size("x.bin"), 3u);
  EXPECT_EQ(image::writeImageFile("x.bin", {4}, true), "");
  EXPECT_EQ(std::filesystem::file_size("x.bin"), 1u);
}

TEST_F(WriteImageFile, RefusesAFifoInTheImagesPlace) {
  // A FIFO in the image's place, with a reader (without one, writing into it would wait for ever):
  // writing into it makes no image, so it is refused, and nothing goes into the pipe.
  ASSERT_EQ(::mkfifo("x.bin", 0644), 0);
  const int reader = ::open("x.bin", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(image::writeImageFile("x.bin", {1, 2, 3}, true), "a FIFO, not a regular file");
  char got[4];
  EXPECT_LE(::read(reader, got, sizeof got), 0) << "bytes went into the FIFO";
  ::close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo("x.bin"));
  // Without a reader it is refused at once as well, for the same reason.
  EXPECT_EQ(image::writeImageFile("x.bin", {1, 2, 3}, true), "a FIFO, not a regular file");
  EXPECT_EQ(image::writeImageFile("x.bin", {1, 2, 3}, false), "file exists (use --force to replace it)");
}

}  // namespace
