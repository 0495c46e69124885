#pragma once
// A rehearsal's own folder for the single-instance lock: private to this run, so a rehearsal never
// meets the user's updater nor another rehearsal, and gone with the run.
#include <string>

namespace rehearsal {

class ScratchLockFolder {
 public:
  ScratchLockFolder();
  ~ScratchLockFolder();
  ScratchLockFolder(const ScratchLockFolder&) = delete;
  ScratchLockFolder& operator=(const ScratchLockFolder&) = delete;
  // Absolute (the run moves into its scratch working directory); empty when it could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace rehearsal
