/*
 * Makes a uniquely named temporary folder whose owner object deletes it, with its contents, on
 * destruction.
 */
#include "rehearsal/lock_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace rehearsal {

Result<ScratchLockFolder> ScratchLockFolder::make() {
  std::error_code ec;
  std::string templ = (std::filesystem::temp_directory_path(ec) / "updater-rehearse-lock-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so templ holds the real name afterwards.
  if (!ec && ::mkdtemp(templ.data()) != nullptr) {
    std::string path = std::filesystem::absolute(templ, ec).string();
    if (!path.empty()) return ScratchLockFolder(std::move(path));
  }
  return Error{"", "cannot make a folder for the single-instance lock"};
}

// Emptying the source's path keeps its destructor from removing the folder now owned here.
ScratchLockFolder::ScratchLockFolder(ScratchLockFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScratchLockFolder::~ScratchLockFolder() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace rehearsal
