#pragma once
// A rehearsal's own folder for the single-instance lock: private to this run, so a rehearsal never
// meets the user's updater nor another rehearsal, and gone with the run.
#include <string>

#include "rehearsal/result.h"

namespace rehearsal {

class ScratchLockFolder {
 public:
  static Result<ScratchLockFolder> make();
  ~ScratchLockFolder();
  ScratchLockFolder(ScratchLockFolder&& other) noexcept;
  ScratchLockFolder(const ScratchLockFolder&) = delete;
  ScratchLockFolder& operator=(const ScratchLockFolder&) = delete;
  ScratchLockFolder& operator=(ScratchLockFolder&&) = delete;
  // Absolute: the run moves into its scratch working directory.
  const std::string& path() const { return path_; }

 private:
  explicit ScratchLockFolder(std::string path) : path_(std::move(path)) {}

  std::string path_;
};

}  // namespace rehearsal
