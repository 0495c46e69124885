#include <gtest/gtest.h>

#include "image/synthetic_image.h"
#include "image_dir.h"

namespace {

using image::ImageSpec;

std::string at(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t n) {
  return std::string(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + n));
}

TEST(SyntheticImage, DefaultsNameTheSupportedFamily) {
  const auto bytes = image::buildImage({});
  ASSERT_EQ(bytes.size(), 262144u);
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
  filled.patches = {{10, {1, 2}}, {299, {9, 9, 9}}};  // the second is cut at the end
  const auto bytes = image::buildImage(filled);
  ASSERT_EQ(bytes.size(), 300u);
  EXPECT_EQ(bytes[9], 0xFF);
  EXPECT_EQ(bytes[10], 1);
  EXPECT_EQ(bytes[11], 2);
  EXPECT_EQ(bytes[299], 9);
}

TEST(SyntheticImage, UnescapeReadsByteEscapes) {
  EXPECT_EQ(image::unescape("KOLVAR\\x00 "), std::string("KOLVAR\0 ", 8));
  EXPECT_EQ(image::unescape("a\\\\b\\0\\xfF"), std::string("a\\b\0\xff", 5));
  for (std::string_view bad : {"\\", "\\x", "\\x1", "\\xg0", "\\q"}) {
    EXPECT_FALSE(image::unescape(bad).has_value()) << bad;
  }
}

class WriteImageFile : public testing_image::ImageDir {};

TEST_F(WriteImageFile, NeverReplacesAFileUnlessAsked) {
  EXPECT_EQ(image::writeImageFile("x.bin", {1, 2, 3}, false), "");
  EXPECT_NE(image::writeImageFile("x.bin", {4}, false), "");
  EXPECT_EQ(std::filesystem::file_size("x.bin"), 3u);
  EXPECT_EQ(image::writeImageFile("x.bin", {4}, true), "");
  EXPECT_EQ(std::filesystem::file_size("x.bin"), 1u);
}

}  // namespace
