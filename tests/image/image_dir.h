/*
 * Lets tests write and open files by bare name: SetUp enters the directory before the test body,
 * and TearDown gives it up afterwards.
 */
#pragma once
// A fresh temporary directory that is the current directory for one test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace testing_image {

class ImageDir : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace(test_support::ScratchDir::Current, "image-test");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }
  static void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path dir_;

 private:
  // Optional because the directory is made in SetUp, not when the fixture is constructed, and has
  // to end in TearDown.
  std::optional<test_support::ScratchDir> scratch_;
};

}  // namespace testing_image
