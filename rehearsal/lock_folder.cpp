#include "rehearsal/lock_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace rehearsal {

ScratchLockFolder::ScratchLockFolder() {
  std::error_code ec;
  std::string templ = (std::filesystem::temp_directory_path(ec) / "updater-rehearse-lock-XXXXXX").string();
  if (!ec && ::mkdtemp(templ.data()) != nullptr) path_ = std::filesystem::absolute(templ, ec).string();
}

ScratchLockFolder::~ScratchLockFolder() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace rehearsal
