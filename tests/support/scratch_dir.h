#pragma once
// A fresh folder of its own for a test, removed with everything in it when the test is done; while it
// is the current directory, the files a run writes by bare name land in it.
#include <filesystem>
#include <string>

namespace test_support {

class ScratchDir {
 public:
  enum Where { Aside, Current };
  explicit ScratchDir(Where where = Current, const std::string& prefix = "updater-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;  // empty unless the folder was made the current directory
};

}  // namespace test_support
